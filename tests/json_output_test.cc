// The shell's --json, byte for byte: every document is compared with its
// fixture in tests/json/, so a change of key, order, spacing or number form
// shows up here. T726_WRITE_FIXTURES=1 writes the fixtures afresh instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commands/check.h"
#include "commands/register_json.h"
#include "image/default_image.h"
#include "platform/files.h"
#include "register/queries.h"
#include "shell/check_command.h"
#include "commands/exit_status.h"
#include "shell/options.h"
#include "shell/register_subcommand.h"
#include "shell/settings_list.h"
#include "shell/subcommands.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

std::string Fixture(const std::string& name) { return std::string(T726_SOURCE_DIR) + "/tests/json/" + name; }

void ExpectFixture(const std::string& name, const std::string& text) {
  if (const char* write = std::getenv("T726_WRITE_FIXTURES"); write && *write == '1') {
    std::ofstream(Fixture(name), std::ios::binary) << text;
    return;
  }
  std::ifstream in(Fixture(name), std::ios::binary);
  ASSERT_TRUE(in) << name << " is missing: run with T726_WRITE_FIXTURES=1";
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << name;
}

// Times print in local time: the fixtures are in UTC.
class JsonOutput : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_tz_ = tz;
    had_tz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  struct Ran {
    int status;
    std::string out, err;
  };
  Ran Register(std::vector<std::string> args) {
    args.insert(args.begin(), "register");
    for (const char* a : {"--json", "--dir"}) args.push_back(a);
    args.push_back(dir_.path());
    ProgramOptions o = ParseOptions(args, dir_.path());
    EXPECT_EQ(o.action, ProgramOptions::Action::kRun) << o.error;
    DiskFiles files(dir_.path());
    Ran r;
    r.status = RunRegisterSubcommand(o, files, r.out, r.err);
    return r;
  }
  Ran File(std::vector<std::string> args) {
    ProgramOptions o = ParseOptions(args, dir_.path());
    EXPECT_EQ(o.action, ProgramOptions::Action::kRun) << o.error;
    DiskFiles files(dir_.path());
    Ran r;
    r.status = RunFileSubcommand(o, files, r.out, r.err);
    return r;
  }
  t726::Register OpenAs(const std::string& station) {
    RegisterOptions o;
    o.dir = dir_.path();
    o.create = true;
    o.station = station;
    o.wall_time = [this] { return now_; };
    t726::Register reg;
    RegisterOutcome out = OpenRegister(o, reg);
    EXPECT_TRUE(out.ok()) << RegisterOutcomeText(out);
    return reg;
  }

  TempDir dir_;
  std::time_t now_ = 1798797600;  // 2027-01-01 10:00:00 UTC
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(JsonOutput, EveryRegisterQueryAsTheShellPrintsIt) {
  // Station names with the characters JSON must escape, and one beyond ASCII.
  t726::Register reg = OpenAs("bench \"1\" \\ Zürich");
  ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
  now_ += 60;
  ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 500, 510}}).ok());
  now_ += 60;
  ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 500, 510}}).ok());  // 501 -> 502
  now_ += 60;
  ASSERT_TRUE(WritePager(reg, "44444444", 0, {{1, 600, 610}}, WriteEnding::kCutOff).ok());
  now_ += 60;
  {
    t726::Register other = OpenAs("bench2");
    // Pager 55555555 takes 500 over from 11111111.
    ASSERT_TRUE(WritePager(other, "55555555", 500, {}, WriteEnding::kVerified, nullptr, true).ok());
  }
  now_ += 60;
  EventRecord read;  // read elsewhere, holding 500 too: a duplicate
  read.command = "read";
  read.result = "ok";
  read.serial_before = read.serial_after = "33333333";
  read.image = PagerImage("33333333", 500);
  ASSERT_TRUE(RecordEvent(reg, read).ok());
  now_ += 60;
  EventRecord seen;  // a pager whose read could not be trusted: no capcodes
  seen.command = "check";
  seen.result = "a step is not ok";
  seen.exit_status = 1;
  seen.serial_before = seen.serial_after = "66666666";
  ASSERT_TRUE(RecordEvent(reg, seen).ok());

  struct Case {
    const char* fixture;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"register-list.json", {"list"}, kExitOk},
      {"register-who-holds.json", {"who", "500"}, kExitOk},
      {"register-who-reserved.json", {"who", "600"}, kExitOk},
      {"register-who-none.json", {"who", "999"}, kExitDiffers},
      {"register-who-page.json", {"who", "500", "--limit", "1"}, kExitOk},
      {"register-list-page.json", {"list", "--limit", "2", "--after", "11111111"}, kExitOk},
      {"register-history.json", {"history", "22222222"}, kExitOk},
      {"register-history-lost.json", {"history", "11111111"}, kExitOk},
      {"register-duplicates.json", {"duplicates"}, kExitDiffers},
      {"register-free.json", {"free", "500-510", "--count", "4"}, kExitOk},
      {"register-free-none.json", {"free", "500-500"}, kExitDiffers},
      {"register-check.json", {"check"}, kExitOk},
      {"register-config.json", {"config", "individual=1,4"}, kExitOk},
  };
  for (const Case& c : cases) {
    Ran r = Register(c.args);
    EXPECT_EQ(r.status, c.status) << c.fixture << ": " << r.err;
    ExpectFixture(c.fixture, r.out);
  }
}

TEST_F(JsonOutput, AnEmptyRegisterListsNothing) {
  ASSERT_TRUE(OpenAs("bench1").open());
  for (const char* verb : {"list", "duplicates"}) {
    Ran r = Register({verb});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "[]\n") << verb;
  }
}

TEST_F(JsonOutput, ShowAndSettingsAsTheShellPrintsThem) {
  auto dump = [](const Image& image) {
    std::string bytes;
    for (int16_t b : image.data) bytes += char(b);
    return bytes;
  };
  std::ofstream(dir_ / "default.bin", std::ios::binary) << dump(DefaultImage());
  std::ofstream(dir_ / "erased.bin", std::ios::binary) << std::string(Image::kSize, '\xFF');

  Ran demo = File({"show", "--json", "default.bin"});
  EXPECT_EQ(demo.status, kExitOk) << demo.err;
  ExpectFixture("show-default.json", demo.out);
  Ran blank = File({"show", "--json", "erased.bin"});
  EXPECT_EQ(blank.status, kExitOk) << blank.err;
  ExpectFixture("show-erased.json", blank.out);
  ExpectFixture("settings.json", FormatSettingsList(true));
}

TEST_F(JsonOutput, CheckReportsAsTheShellPrintsThem) {
  CheckReport ok;
  const char* details[] = {"/dev/parport0", "rests high", "answers", "two reads agree", "records good"};
  for (int i = 0; i < kCheckSteps; ++i) ok.steps[size_t(i)] = {CheckStatus::kOk, details[i], "", ""};
  ok.rest_level = 1;
  ok.stuck_level = -1;
  ok.dummy_word0 = ok.dummy_word127 = 0;
  ok.bad_record = -1;
  ok.serial_number = "87654321";
  ok.frequency_mhz = "152.8400";
  ExpectFixture("check-ok.json", FormatCheck(ok, true));

  CheckReport failed = ok;
  failed.step(CheckStep::kChip) = {CheckStatus::kFailed, "no answer", "the \"ready\" line stays low",
                                   "see the cable's wiring"};
  failed.step(CheckStep::kReads) = {CheckStatus::kSkipped, "", "", ""};
  failed.step(CheckStep::kRecords) = {CheckStatus::kFailed, "bad checksum", "record 2", ""};
  failed.dummy_word0 = 1;
  failed.bad_record = 1;
  failed.blank = true;
  failed.serial_number.clear();
  failed.cut_off_writes = {"records/87654321-20270101-100000.txt", "records/x.txt"};
  ExpectFixture("check-failed.json", FormatCheck(failed, true));
}

// Register text is whatever a station was called: every document stays
// JSON that parses, and nothing in it can drive the terminal it is read on.
TEST_F(JsonOutput, RegisterTextOfAnyBytesStaysJsonAndInert) {
  struct Case {
    std::string station, parsed;
  };
  const Case cases[] = {
      {"tab\there\nnext\r", "tab\there\nnext\r"},
      {"esc\x1b]0;title\x07", "esc\x1b]0;title\x07"},
      {"del\x7f c1 \xc2\x9b" "2J", "del\x7f c1 \xc2\x9b" "2J"},
      {"latin1 \xfc", "latin1 \xef\xbf\xbd"},  // not UTF-8: U+FFFD
  };
  for (const Case& c : cases) {
    PagerSummary s;
    s.pager.serial = "12345678";
    s.pager.station = c.station;
    const std::string text = PagerListJson({s}).text();
    for (char ch : text.substr(0, text.size() - 1)) {
      const unsigned char u = static_cast<unsigned char>(ch);
      EXPECT_TRUE((u >= 0x20 && u != 0x7F) || ch == '\n') << "raw byte " << int(u) << " in " << text;
    }
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
    const Json back = Json::parse(text);
    EXPECT_EQ(back[0]["station"], c.parsed) << text;
  }
}

}  // namespace
}  // namespace t726
