// station --campaign on virtual pagers and the station's virtual clock, in
// the test's own process, on SQLite and PostgreSQL: each pager put on is
// read, looked up in the campaign and brought to its target or left as it
// is, and two stations on one register never write one pager at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "cable/recording_port.h"
#include "cable/virtual_pager.h"
#include "commands/exit_status.h"
#include "image/checksum.h"
#include "image/identity.h"
#include "image/image_source.h"
#include "platform/local_time.h"
#include "register/campaigns.h"
#include "register/database.h"
#include "register/fleet.h"
#include "shell/options.h"
#include "shell/station.h"
#include "tests/register_rig.h"
#include "tests/station_rig.h"

namespace t726 {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kStart = 1'800'000'000;

// Pager `serial` with its own capcode1 and, in capcode5, the group the
// campaigns move: the default image otherwise, in pager form.
Image Pager(const std::string& serial, uint32_t capcode1, uint32_t capcode5) {
  Image image = PagerImage(serial, capcode1);
  StoreAddress(image.data, SettingNamed("capcode5").slot, capcode5);
  if (image.form == TextForm::kScreen) ScreenToPager(image);
  RefreshChecksums(image);
  return image;
}
std::string Dump(const Image& image) {
  ImageSource source;
  source.image = image;
  source.form = FileForm::kDump;
  return FormatImageSource(source);
}

// The cradle's hand, told each time a line changes, so a test can act in
// the middle of a write.
struct Hand : PortRegisters {
  PortRegisters* inner;
  std::function<void()> on_write;
  explicit Hand(PortRegisters* p) : inner(p) {}
  void write_data(uint8_t value) override {
    if (on_write) on_write();
    inner->write_data(value);
  }
  void write_control(uint8_t value) override { inner->write_control(value); }
  uint8_t read_status() override { return inner->read_status(); }
  std::string lost_reason() const override { return inner->lost_reason(); }
};

// One station: its cradle, its register connection under its own name, its
// lines. Both benches of a test share the clock.
struct Bench {
  std::string name;
  fs::path dir;
  Cradle cradle;
  std::unique_ptr<VirtualPager> pager;
  Hand hand;
  RecordingPort port;
  Link link;
  DiskFiles files;
  Register fleet;
  std::vector<std::string> lines, errors;
  int signal_number = 0;
  int looks = 0;
  std::function<void(const std::string&)> on_status;

  Bench(const std::string& station, const fs::path& where, VirtualClock& clock)
      : name(station),
        dir((fs::create_directories(where), where)),
        cradle{(where / "cradle.bin").string()},
        pager(VirtualPager::OpenCradle(cradle.path, clock)),
        hand(pager.get()),
        port(&hand, &clock),
        link(port, clock),
        files(where.string()) {}

  void Put(const Image& image) const { cradle.Put(Dump(image)); }
  Image OnCradle() const {
    ImageSource source;
    std::string why;
    DiskFiles any("/");
    EXPECT_TRUE(LoadImageSource(any, cradle.path, source, &why)) << why;
    return source.image;
  }

  // Runs `station --campaign NAME ARGS` until `done` says so after a line
  // (then as if Ctrl-C came), or a signal the test gives.
  int Run(VirtualClock& clock, std::vector<std::string> args, std::function<bool(const std::string&)> done = {}) {
    args.insert(args.begin(), {"station", "--station", name});
    const ProgramOptions options = ParseOptions(args, dir.string());
    EXPECT_EQ(options.action, ProgramOptions::Action::kRun) << options.error;
    CommandContext ctx{link, files, clock, {}, {}, [this] { return signal_number; }, &fleet};
    StationIo io;
    io.out = [this, done](const std::string& line) {
      lines.push_back(line);
      if (done && done(line)) signal_number = SIGINT;
    };
    io.err = [this](const std::string& text) { errors.push_back(text); };
    // A station that never ends is stopped, and the test fails on its lines.
    io.status = [this](const std::string& text) {
      if (++looks > 200) signal_number = SIGTERM;
      if (on_status) on_status(text);
    };
    return RunStation(options, ctx, io);
  }
};

struct StationCampaign : RegisterRig {
  VirtualClock clock{1000};
  std::unique_ptr<Bench> line1, line2;

  void SetUp() override {
    RegisterRig::SetUp();
    if (IsSkipped()) return;
    line1 = std::make_unique<Bench>("line1", dir_ / "line1", clock);
    line2 = std::make_unique<Bench>("line2", dir_ / "line2", clock);
    for (Bench* b : {line1.get(), line2.get()}) {
      RegisterOptions o = Options(b->name);
      // The register's time is the station's clock's.
      o.wall_time = [this] { return kStart + std::time_t(clock.peek_ns() / 1'000'000'000u); };
      ASSERT_TRUE(OpenRegister(o, b->fleet).ok());
    }
  }
  // The register has seen the pager hold `image` (a read at some bench).
  void Seen(const Image& image) {
    EventRecord read;
    read.command = "read";
    read.result = "ok";
    read.serial_before = read.serial_after = SerialNumber(image);
    read.image = image;
    ASSERT_TRUE(RecordEvent(line1->fleet, read).ok());
  }
  void MakeCampaign(const std::string& replace) {
    CampaignRequest request;
    request.name = "move";
    request.replace = {replace};
    CampaignMade made;
    const RegisterOutcome out = NewCampaign(line1->fleet, request, made);
    ASSERT_TRUE(out.ok()) << RegisterOutcomeText(out);
  }
  // The campaign's row of a pager: status, the station that wrote it, a
  // claim left on it, and whether it names its event.
  std::vector<std::string> Row(const std::string& serial) {
    std::vector<SqlRow> rows;
    EXPECT_FALSE(line1->fleet.db->run("SELECT status, COALESCE(station, '-'), COALESCE(writing_station, '-'), CASE "
                                      "WHEN event IS NULL THEN '-' ELSE 'event' END, result FROM campaign_pagers "
                                      "WHERE serial = ?",
                                      {serial}, &rows));
    if (rows.empty()) return {};
    std::vector<std::string> out;
    for (const auto& v : rows[0]) out.push_back(v.value_or(""));
    return out;
  }
};

// A pager put on goes off once its line is out; the next comes on when the
// station waits.
void Feed(Bench& b, std::vector<Image> pagers) {
  auto queue = std::make_shared<std::vector<Image>>(std::move(pagers));
  b.Put(queue->front());
  queue->erase(queue->begin());
  b.on_status = [&b, queue](const std::string& text) {
    if (text == "waiting for a pager" && !fs::exists(b.cradle.path) && !queue->empty()) {
      b.Put(queue->front());
      queue->erase(queue->begin());
    }
  };
}

TEST_P(StationCampaign, EachPagerIsBroughtToItsTargetOrLeftAsItIsAndTheCampaignSaysDoneOrFailed) {
  const Image written = Pager("50000001", 1000101, 1000003);
  const Image at_target = Pager("50000002", 1000102, 1200400);
  const Image not_concerned = Pager("50000003", 1000103, 1000009);
  const Image lost = Pager("50000004", 1000104, 1000003);
  const Image refused = Pager("50000005", 1000105, 1000003);
  for (const Image& p : {written, at_target, not_concerned, lost, refused}) Seen(p);
  // The register last saw 50000002 carry the group: it was changed since
  // off the register, and is found at its target.
  Seen(Pager("50000002", 1000102, 1000003));
  // Another pager holds 50000005's individual capcode: its write is refused.
  Seen(Pager("50000099", 1000105, 1000009));
  ASSERT_TRUE(SetServiceState(line1->fleet, "50000004", ServiceState::kLost, "").ok());
  ASSERT_TRUE(SetHolder(line1->fleet, "50000001", "Registrar on call", "Cardiology").ok());
  MakeCampaign("1000003=1200400");

  Bench& b = *line1;
  Feed(b, {not_concerned, lost, refused, at_target, written});
  const auto off = [&b](const std::string& line) {
    if (line.rfind("pager ", 0) == 0) fs::rename(b.cradle.path, b.dir / ("off-" + line.substr(6, 8) + ".bin"));
    return false;
  };
  ASSERT_EQ(b.Run(clock, {"--campaign", "move", "--count", "2"}, off), kExitDiffers);
  ASSERT_EQ(b.lines.size(), 6u);
  EXPECT_EQ(b.lines[0], "pager 50000003  not in campaign \"move\": left untouched\n");
  EXPECT_EQ(b.lines[1], "pager 50000004  listed apart in campaign \"move\" (lost when it was made): left untouched\n");
  EXPECT_EQ(b.lines[2].rfind("pager 50000005  capcode5 1000003 -> 1200400  failed: capcode1 1000105 is held by pager "
                             "50000099",
                             0),
            0u)
      << b.lines[2];
  EXPECT_EQ(b.lines[3], "pager 50000002  at its target: verified, not written  ok\n");
  EXPECT_EQ(b.lines[4], "pager 50000001 (Registrar on call, Cardiology)  capcode5 1000003 -> 1200400  ok\n");
  EXPECT_EQ(b.lines[5], "station: campaign \"move\": 2 done (1 at their target already), 1 failed, 2 left untouched\n");
  EXPECT_EQ(b.pager->programming_cycles_started(), 128) << "one pager written, once";

  // The written pager holds its own image but for capcode5.
  ImageSource source;
  std::string why;
  DiskFiles any("/");
  ASSERT_TRUE(LoadImageSource(any, (b.dir / "off-50000001.bin").string(), source, &why)) << why;
  Image expected = Pager("50000001", 1000101, 1200400);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(source.image.data[size_t(i)], expected.data[size_t(i)]) << "byte " << i;

  EXPECT_EQ(Row("50000001"), (std::vector<std::string>{"done", "line1", "-", "event", "ok"}));
  EXPECT_EQ(Row("50000002"), (std::vector<std::string>{"done", "line1", "-", "event",
                                                       "at its target: verified, not written"}));
  const std::vector<std::string> failed = Row("50000005");
  ASSERT_EQ(failed.size(), 5u);
  EXPECT_EQ((std::vector<std::string>{failed[0], failed[1], failed[2], failed[3]}),
            (std::vector<std::string>{"failed", "line1", "-", "event"}));
  EXPECT_NE(failed[4].find("is held by pager 50000099"), std::string::npos) << failed[4];
  EXPECT_EQ(Row("50000004")[0], "to do") << "listed apart, left as it was";
  EXPECT_TRUE(Row("50000003").empty());
  CampaignStatus status;
  ASSERT_TRUE(CampaignStatusOf(line1->fleet, "move", {}, status).ok());
  EXPECT_EQ(status.done, 2u);
  EXPECT_EQ(status.failed, 1u);
}

// However a claimed write ends, the claim is given back: cut off (the chip
// never came ready), or with a signal during the write (it finishes first).
TEST_P(StationCampaign, AClaimIsGivenBackWhenTheWriteIsCutOffOrASignalComes) {
  struct Case {
    const char* name;
    PagerFault fault;
    int signal;
    int status;
    const char* row;
  } cases[] = {
      {"cut off", {PagerFault::Kind::kNeverReady, 0, 0}, 0, kExitDiffers, "failed"},
      {"SIGTERM during the write", {}, SIGTERM, ExitForSignal(SIGTERM), "done"},
  };
  const Image a = Pager("50000001", 1000101, 1000003), b = Pager("50000002", 1000102, 1000003);
  Seen(a);
  Seen(b);
  MakeCampaign("1000003=1200400");
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    Bench& bench = k == 0 ? *line1 : *line2;
    const std::string serial = k == 0 ? "50000001" : "50000002";
    bench.Put(k == 0 ? a : b);
    bench.pager->set_fault(c.fault);
    std::string claim_seen;
    bench.hand.on_write = [&] {
      if (bench.pager->programming_cycles_started() == 0 || !claim_seen.empty()) return;
      claim_seen = Row(serial)[2];
      bench.signal_number = c.signal;
    };
    EXPECT_EQ(bench.Run(clock, {"--campaign", "move"},
                        [](const std::string& line) { return line.rfind("pager ", 0) == 0; }),
              c.status);
    EXPECT_EQ(claim_seen, bench.name) << "the pager is claimed while it is written";
    const std::vector<std::string> row = Row(serial);
    EXPECT_EQ((std::vector<std::string>{row[0], row[1], row[2]}),
              (std::vector<std::string>{c.row, bench.name, "-"}));
  }
}

// A clone of one pager on two stations' cables: the second is refused while
// the first writes, nothing written, and takes it once the first is done.
TEST_P(StationCampaign, TwoStationsOnOneRegisterNeverWriteOnePagerAtOnce) {
  const Image pager = Pager("50000001", 1000101, 1000003);
  Seen(pager);
  MakeCampaign("1000003=1200400");
  line1->Put(pager);
  line2->Put(pager);
  const auto one = [](const std::string& line) { return line.rfind("pager ", 0) == 0; };
  int second = -1;
  std::string since;
  line1->hand.on_write = [&] {
    if (line1->pager->programming_cycles_started() == 0 || second >= 0) return;
    std::vector<SqlRow> rows;
    EXPECT_FALSE(line1->fleet.db->run("SELECT writing_since FROM campaign_pagers", {}, &rows));
    since = rows.empty() ? "" : LocalTime(std::time_t(std::atoll(rows[0][0].value_or("0").c_str())));
    second = line2->Run(clock, {"--campaign", "move"}, one);
  };
  EXPECT_EQ(line1->Run(clock, {"--campaign", "move", "--count", "1"}, one), kExitOk);
  EXPECT_EQ(second, kExitDiffers);
  ASSERT_FALSE(line2->lines.empty());
  EXPECT_EQ(line2->lines[0], "pager 50000001  capcode5 1000003 -> 1200400  failed: pager 50000001 is being written by "
                             "station line1 since " +
                                 since +
                                 " (campaign \"move\"): put it on again once that write has ended - nothing written "
                                 "to the pager\n");
  EXPECT_EQ(line2->pager->programming_cycles_started(), 0);
  EXPECT_EQ(Row("50000001"), (std::vector<std::string>{"done", "line1", "-", "event", "ok"}))
      << "the refusal leaves the row to the station writing it";

  // The first station's write is over: the second's clone is written now.
  line2->lines.clear();
  line2->signal_number = 0;
  EXPECT_EQ(line2->Run(clock, {"--campaign", "move", "--count", "1"}, one), kExitOk);
  EXPECT_EQ(line2->lines[0], "pager 50000001  capcode5 1000003 -> 1200400  ok\n");
  EXPECT_EQ(Row("50000001")[1], "line2");
}

// A campaign closed while the station runs: the next pager put on is left
// untouched and the station stops.
TEST_P(StationCampaign, ACampaignClosedWhileTheStationRunsStopsItAtTheNextPager) {
  const Image first = Pager("50000001", 1000101, 1000003), second = Pager("50000002", 1000102, 1000003);
  Seen(first);
  Seen(second);
  MakeCampaign("1000003=1200400");
  Bench& b = *line1;
  Feed(b, {first, second});
  const auto closed = [&](const std::string& line) {
    if (line.rfind("pager ", 0) != 0) return false;
    fs::rename(b.cradle.path, b.dir / "off.bin");
    Campaign c;
    size_t still = 0;
    EXPECT_TRUE(CloseCampaign(line2->fleet, "move", c, still).ok());
    return false;
  };
  EXPECT_EQ(b.Run(clock, {"--campaign", "move"}, closed), kExitCouldNot);
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(b.lines[1], "station: campaign \"move\": 1 done (0 at their target already), 0 failed, 0 left untouched\n");
  ASSERT_FALSE(b.errors.empty());
  EXPECT_NE(b.errors.back().find("campaign \"move\" was closed "), std::string::npos) << b.errors.back();
  EXPECT_EQ(b.pager->programming_cycles_started(), 128) << "the second pager was not written";
  EXPECT_EQ(Row("50000002")[0], "to do");
}

INSTANTIATE_TEST_SUITE_P(Both, StationCampaign, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

// An unknown or closed campaign ends the station before the cable is
// opened: the virtual pager it names is never made.
TEST(StationCampaignStart, AnUnknownOrClosedCampaignExits3BeforeTheCableIsOpened) {
  TempDir dir;
  {
    Register reg;
    RegisterOptions o;
    o.location = dir / "register.db";
    o.create = true;
    ASSERT_TRUE(OpenRegister(o, reg).ok());
    ASSERT_FALSE(reg.db->run("INSERT INTO campaigns (name, made_at, station, closed_at, closed_station) VALUES "
                             "('old', 0, 'desk', 1800000000, 'desk')"));
  }
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"new", "no campaign \"new\" in the register (register campaign new makes one)"},
      {"old", "campaign \"old\" was closed "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::RunResult r = e2e::RunCommand({T726_BINARY, "station", "--campaign", c.name, "--register",
                                              dir / "register.db", "--virtual", dir / "pager.bin"});
    EXPECT_EQ(r.status, kExitCouldNot) << r.error_output;
    EXPECT_NE(r.error_output.find("t726prog: station: " + std::string(c.says)), std::string::npos) << r.error_output;
    EXPECT_FALSE(fs::exists(dir / "pager.bin")) << "the cable was opened";
  }
}

// The program itself, as a bench runs it: the register opened for the
// look before the cable, then the pager written and its line printed.
TEST(StationCampaignStart, TheProgramBringsAPagerPutOnToItsTarget) {
  TempDir dir;
  const Image pager = Pager("50000001", 1000101, 1000003);
  {
    Register reg;
    RegisterOptions o;
    o.location = dir / "register.db";
    o.create = true;
    ASSERT_TRUE(OpenRegister(o, reg).ok());
    EventRecord read;
    read.command = "read";
    read.result = "ok";
    read.serial_before = read.serial_after = "50000001";
    read.image = pager;
    ASSERT_TRUE(RecordEvent(reg, read).ok());
    CampaignRequest request;
    request.name = "move";
    request.replace = {"1000003=1200400"};
    CampaignMade made;
    ASSERT_TRUE(NewCampaign(reg, request, made).ok());
  }
  Cradle cradle{dir / "cradle.bin"};
  cradle.Put(Dump(pager));
  StationRun run({"station", "--campaign", "move", "--count", "1", "--register", dir / "register.db", "--virtual",
                  cradle.path, "--dir", dir / "work", "--station", "bench1"});
  EXPECT_EQ(run.Wait(), kExitOk) << run.ErrorOutput();
  EXPECT_EQ(run.output(), "pager 50000001  capcode5 1000003 -> 1200400  ok\n"
                          "station: campaign \"move\": 1 done (0 at their target already), 0 failed, 0 left "
                          "untouched\n");
  ImageSource source;
  std::string why;
  DiskFiles any("/");
  ASSERT_TRUE(LoadImageSource(any, cradle.path, source, &why)) << why;
  EXPECT_EQ(SettingText(SettingNamed("capcode5"), ScreenView(source.image)), "1200400");
  EXPECT_FALSE(fs::is_empty(dir / "work/backups")) << "a backup before the write";
}

}  // namespace
}  // namespace t726
