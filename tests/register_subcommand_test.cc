// t726prog register VERB: the register's answers as the shell prints them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <fstream>

#include "image/image_source.h"
#include "platform/files.h"
#include "register/database.h"
#include "register/queries.h"
#include "commands/exit_status.h"
#include "shell/options.h"
#include "shell/programming_log.h"
#include "shell/register_subcommand.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

struct Ran {
  int status;
  std::string out, err;
};

// The shell's parser and the verbs over a register in `location` (empty:
// the default register.db of the test's directory).
class SubcommandRun {
 protected:
  Ran Shell(std::vector<std::string> args) {
    args.insert(args.begin(), "register");
    args.push_back("--dir");
    args.push_back(dir_.path());
    if (!location_.empty()) {
      args.push_back("--register");
      args.push_back(location_);
    }
    ProgramOptions o = ParseOptions(args, dir_.path());
    EXPECT_EQ(o.action, ProgramOptions::Action::kRun) << o.error;
    DiskFiles files(dir_.path());
    Ran r;
    r.status = RunRegisterSubcommand(o, files, r.out, r.err);
    return r;
  }
  Register OpenAt(const std::string& location) {
    RegisterOptions o;
    o.dir = dir_.path();
    o.location = location;
    o.create = true;
    o.station = "bench1";
    o.wall_time = [this] { return now_; };
    Register reg;
    RegisterOutcome out = OpenRegister(o, reg);
    EXPECT_TRUE(out.ok()) << RegisterOutcomeText(out);
    return reg;
  }
  TempDir dir_;
  std::string location_;
  std::time_t now_ = 1798797600;  // 2027-01-01 10:00:00 UTC
};

class RegisterSubcommand : public testing::Test, public SubcommandRun {
 protected:
  Register Open() { return OpenAt(""); }
};

// The same answers from an SQLite file and from a PostgreSQL server.
class RegisterQueries : public RegisterRig, public SubcommandRun {
 protected:
  void SetUp() override {
    RegisterRig::SetUp();
    SubcommandRun::location_ = RegisterRig::location_;
  }
  Register Open() { return OpenAt(SubcommandRun::location_); }
  TempDir& dir() { return SubcommandRun::dir_; }
};

TEST_P(RegisterQueries, HistoryShowsEachEventAndTheSettingsThatChangedBetweenImages) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "12345678", 1000000).ok());
  now_ += 60;
  ASSERT_TRUE(WritePager(reg, "12345678", 0, {{1, 1000005, 1000999}}).ok());
  now_ += 60;
  EventRecord read;
  read.command = "read";
  read.result = "ok";
  read.serial_before = read.serial_after = "12345678";
  read.image = PagerImage("12345678", 1000005);
  ASSERT_TRUE(RecordEvent(reg, read).ok());

  Ran r = Shell({"history", "12345678"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // The second write: before it the pager held 1000000 (the first write's
  // image), then it was given 1000005.
  EXPECT_NE(r.out.find("bench1  write: ok (exit 0)  pager 12345678  [verified]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    capcode1: 1000000 -> 1000005\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bench1  read: ok (exit 0)  pager 12345678\n"), std::string::npos) << r.out;

  Ran json = Shell({"history", "12345678", "--json"});
  EXPECT_NE(json.out.find("\"changes\": [\"capcode1: 1000000 -> 1000005\"]"), std::string::npos) << json.out;
  EXPECT_EQ(Shell({"history", "99999999"}).status, kExitDiffers);
}

TEST_P(RegisterQueries, ListWhoDuplicatesFreeAndExportAnswerForAPager) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
  ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 500, 510}}).ok());
  EventRecord read;  // a pager read elsewhere holds 500 too: a duplicate
  read.command = "read";
  read.result = "ok";
  read.serial_before = read.serial_after = "33333333";
  read.image = PagerImage("33333333", 500);
  ASSERT_TRUE(RecordEvent(reg, read).ok());

  Ran list = Shell({"list"});
  EXPECT_EQ(list.status, kExitOk) << list.err;
  EXPECT_NE(list.out.find("22222222  verified       capcodes 501,"), std::string::npos) << list.out;
  Ran json = Shell({"list", "--json"});
  EXPECT_NE(json.out.find("{\"serial\": \"22222222\", \"state\": \"verified\", \"capcodes\": [501, "),
            std::string::npos)
      << json.out;

  Ran who = Shell({"who", "501"});
  EXPECT_EQ(who.status, kExitOk);
  EXPECT_EQ(who.out.rfind("501: pager 22222222 holds it in capcode1 (verified, last seen ", 0), 0u) << who.out;
  EXPECT_EQ(Shell({"who", "502"}).status, kExitDiffers);
  EXPECT_EQ(Shell({"who", "x"}).status, kExitUsage);

  Ran dups = Shell({"duplicates"});
  EXPECT_EQ(dups.status, kExitDiffers);
  EXPECT_EQ(dups.out, "500: pager 11111111 (capcode1), pager 33333333 (capcode1)\n");

  Ran free = Shell({"free", "500-510", "--count", "3"});
  EXPECT_EQ(free.out, "502\n503\n504\n");
  EXPECT_EQ(Shell({"free", "510-500"}).status, kExitUsage);

  for (const char* name : {"back.bin", "back.c"}) {
    Ran ex = Shell({"export", "22222222", name});
    ASSERT_EQ(ex.status, kExitOk) << ex.err;
    DiskFiles files(dir().path());
    ImageSource source;
    std::string why;
    ASSERT_TRUE(LoadImageSource(files, name, source, &why)) << why;
    EXPECT_EQ(ImageCapcodes(source.image)[0], 501u) << name;
  }
  EXPECT_EQ(Shell({"export", "22222222", "--at", "2000-01-01", "old.bin"}).status, kExitDiffers);
  EXPECT_EQ(Shell({"export", "22222222", "--at", "yesterday", "old.bin"}).status, kExitUsage);
}

// Nothing a register holds can drive the terminal or break a row: what
// reaches standard output is printable ASCII and the line ends the listing
// makes itself (the planted text has no character beyond ASCII but C1s).
bool ShowsOnlyPlainText(const std::string& out) {
  return std::all_of(out.begin(), out.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); });
}

size_t Lines(const std::string& out) { return size_t(std::count(out.begin(), out.end(), '\n')); }

TEST_F(RegisterSubcommand, TextFromTheRegisterIsEscapedAndEveryRowKeepsItsLine) {
  // ESC, an OSC title sequence ended by BEL, CR, LF, DEL, C1 CSI (UTF-8 and
  // lone), and a field far longer than a row.
  const std::string evil = "b\x1b]0;owned\x07\r\nt726prog: fake\x7f\xc2\x9b" "2J\x9b" "1m" + std::string(700, 'w');
  {
    Register reg = Open();
    reg.station = evil;
    ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
    ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 600, 610}}, WriteEnding::kCutOff).ok());
    ASSERT_FALSE(reg.db->run("UPDATE events SET result = ?, command = ? WHERE serial_after = '11111111'",
                             {evil, "write" + evil}));
    ASSERT_FALSE(reg.db->run("UPDATE events SET write_state = 'verified' WHERE serial_after = '22222222'"));
  }
  struct Case {
    std::vector<std::string> args;
    size_t lines;
    const char* starts;
    bool shows_it = true;
  } cases[] = {
      {{"list"}, 2, "11111111  verified       capcodes 500,"},
      {{"who", "500"}, 1, "500: pager 11111111 holds it in capcode1 (verified, last seen "},
      {{"who", "600"}, 1, "600: reserved for pager 22222222's capcode1 ("},
      {{"history", "11111111"}, 2, ""},
      {{"export", "11111111", "out.bin"}, 1, "/out.bin: pager 11111111 as write"},
      {{"check"}, 1, "register.db: capcode 600 is reserved for pager 22222222", false},
  };
  for (const Case& c : cases) {
    Ran r = Shell(c.args);
    SCOPED_TRACE(c.args[0] + "\n" + r.out + r.err);
    EXPECT_TRUE(ShowsOnlyPlainText(r.out));
    EXPECT_EQ(Lines(r.out), c.lines);
    EXPECT_NE(r.out.find(c.starts), std::string::npos);
    if (c.shows_it) {
      EXPECT_NE(r.out.find("b\\x1B]0;owned\\x07\\r\\nt726prog: fake\\x7F\\xC2\\x9B2J\\x9B1m" + std::string(700, 'w')),
                std::string::npos);
    }
  }
}

TEST_F(RegisterSubcommand, ImportFillsFromBackupsAndTheLogAndAddsNothingTheSecondTime) {
  ASSERT_EQ(::mkdir((dir_ / "backups").c_str(), 0755), 0);
  auto dump = [](const Image& image) {
    std::string bytes;
    for (int16_t b : image.data) bytes += char(b);
    return bytes;
  };
  std::ofstream(dir_ / "backups/12345678-20270101-100000.bin", std::ios::binary) << dump(PagerImage("12345678", 7));
  std::ofstream(dir_ / "backups/87654321-20270101-110000.bin", std::ios::binary) << dump(PagerImage("87654321", 8));
  std::ofstream(dir_ / "backups/junk.bin") << "not a backup";
  LogRow row;
  row.when = 1798797601;
  row.subcommand = "write";
  row.serial_before = row.serial_after = "12345678";
  const char* caps[6] = {"1000001", "0", "0", "9000", "0", "0"};
  for (int k = 0; k < 6; ++k) row.capcodes[k] = caps[k];
  row.backup = "backups/12345678-20270101-100000.bin";
  row.result = "ok";
  std::ofstream(dir_ / "log.csv") << kLogHeader << FormatLogRow(row);

  Ran first = Shell({"import", "--log", "log.csv"});
  EXPECT_EQ(first.status, kExitOk) << first.err;
  EXPECT_EQ(first.out, "register.db: imported 2 events, 2 images, 2 new pagers\n");
  Ran again = Shell({"import", "--log", "log.csv"});
  EXPECT_EQ(again.out, "register.db: imported 0 events, 0 images, 0 new pagers\n");
  Ran who = Shell({"who", "1000001"});
  EXPECT_EQ(who.out.rfind("1000001: pager 12345678 holds it in capcode1 (verified", 0), 0u) << who.out;
  EXPECT_EQ(Shell({"check"}).out, "register.db: ok\n");
}

TEST_F(RegisterSubcommand, CheckFindsAMissingImageAndAReservationNoWriteHolds) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
  WriteTicket t;
  ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 600, 610}}, WriteEnding::kCutOff, &t).ok());
  EXPECT_EQ(Shell({"check"}).status, kExitOk);
  ASSERT_FALSE(reg.db->run("DELETE FROM images WHERE hash IN (SELECT image_after FROM events WHERE serial_after = "
                           "'11111111')"));
  ASSERT_FALSE(reg.db->run("UPDATE events SET write_state = 'verified' WHERE serial_after = '22222222'"));
  Ran check = Shell({"check"});
  EXPECT_EQ(check.status, kExitDiffers);
  EXPECT_NE(check.out.find("(pager 11111111): its image "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("capcode 600 is reserved for pager 22222222 by event "), std::string::npos) << check.out;
}

TEST_F(RegisterSubcommand, UsageAndARegisterThatIsNotThereAreToldApart) {
  EXPECT_EQ(Shell({"list"}).status, kExitCouldNot);
  EXPECT_TRUE(dir_.empty()) << "a question makes no register";
  EXPECT_EQ(Shell({"config", "individual=7"}).status, kExitUsage);
  EXPECT_EQ(Shell({"config", "individual=1,4"}).out, "individual=1,4\n");
  EXPECT_EQ(Shell({"config"}).out, "individual=1,4\n");
  EXPECT_EQ(Shell({"frob"}).status, kExitUsage);
  EXPECT_EQ(Shell({"who"}).status, kExitUsage);
}

INSTANTIATE_TEST_SUITE_P(Both, RegisterQueries, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
