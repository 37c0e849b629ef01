// The register in the pager commands, end to end with the real program
// (a production run of thirty pagers is tests/station_loop_test.cc's, on a
// virtual clock): capcodes handed out by next:,
// individual capcodes kept unique, and every way the register can fail on
// the write path leaving the pager as the message says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings_rows.h"
#include "register/database.h"
#include "register/register.h"
#include "commands/exit_status.h"
#include "tests/postgres_server.h"
#include "tests/station_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

namespace fs = std::filesystem;
using e2e::RunCommand;

std::string Bytes(const std::string& path) { return e2e::ReadFile(path).value_or(""); }

// A setting of the image in a file as show prints it.
std::string SettingOf(const std::string& file, NamedSetting setting) {
  ImageSource source;
  std::string why;
  DiskFiles files("/");
  if (!LoadImageSource(files, file, source, &why)) return why;
  return SettingText(setting.row, ScreenView(source.image));
}

struct RegisterCommands : ::testing::Test {
  TempDir dir;
  std::string base = dir / "base.c";
  std::string work = dir / "work";
  void SetUp() override { std::ofstream(base) << DefaultImageFileText(); }

  // A pager of `serial` in its own file.
  std::string Pager(const std::string& serial) const {
    const std::string path = dir / ("pager-" + serial + ".bin");
    std::ofstream(path, std::ios::binary) << PagerDump(serial);
    return path;
  }
  e2e::RunResult Write(const std::string& pager, std::vector<std::string> extra) const {
    std::vector<std::string> argv = {T726_BINARY, "write", base, "--virtual", pager, "--dir", work};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunCommand(argv);
  }
  // The write of pager `serial` has its capcode reserved: its backup, made
  // after the reservation, is there.
  bool Reserved(const std::string& serial) const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(work + "/backups", ec))
      if (e.path().filename().string().rfind(serial, 0) == 0) return true;
    return false;
  }
  PagerRecord Find(const std::string& serial, const std::string& location = "") const {
    Register reg;
    RegisterOptions o;
    o.location = location.empty() ? work + "/register.db" : location;
    PagerRecord p;
    if (OpenRegister(o, reg).ok()) FindPager(reg, serial, p);
    return p;
  }
};

TEST_F(RegisterCommands, AnIndividualCapcodeAnotherPagerHoldsIsRefusedBeforeEwenUnlessReassigned) {
  const std::string a = Pager("60000001"), b = Pager("60000002");
  ASSERT_EQ(Write(a, {"capcode1=1200345", "--station", "bench2"}).status, kExitOk);
  const std::string b_before = Bytes(b);
  const e2e::RunResult refused = Write(b, {"capcode1=1200345"});
  EXPECT_EQ(refused.status, kExitCouldNot);
  EXPECT_NE(refused.error_output.find("1200345"), std::string::npos) << refused.error_output;
  EXPECT_NE(refused.error_output.find("60000001"), std::string::npos) << refused.error_output;
  EXPECT_NE(refused.error_output.find("bench2"), std::string::npos) << refused.error_output;
  EXPECT_NE(refused.error_output.find("nothing written to the pager"), std::string::npos) << refused.error_output;
  EXPECT_EQ(Bytes(b), b_before) << "the pager untouched";
  // Group capcodes may be shared.
  EXPECT_EQ(Write(b, {"capcode1=1200346", "capcode4=1200345"}).status, kExitOk);

  const e2e::RunResult taken = Write(b, {"capcode1=1200345", "--reassign"});
  EXPECT_EQ(taken.status, kExitOk) << taken.error_output;
  EXPECT_EQ(SettingOf(b, "capcode1"), "1200345");
  EXPECT_EQ(Find("60000002").capcodes[0], 1200345u);
  const PagerRecord lost = Find("60000001");
  ASSERT_EQ(lost.lost.size(), 1u);
  EXPECT_EQ(lost.lost[0].capcode, 1200345u);
  EXPECT_EQ(lost.lost[0].taken_by, "60000002");
}

// A station whose FILE gives every pager an individual capcode a pager
// holds would refuse them all: it says so at its start, before any pager.
TEST_F(RegisterCommands, AStationWhoseIndividualCapcodeIsHeldSaysSoAtItsStart) {
  ASSERT_EQ(Write(Pager("60000001"), {"capcode1=1200345"}).status, kExitOk);
  const Cradle cradle{dir / "cradle.bin"};
  for (const bool ranged : {false, true}) {
    std::vector<std::string> args = {"station", base, "capcode1=1200345", "--virtual", cradle.path, "--dir", work};
    if (ranged) args[2] = "capcode1=next:1300000-1300999";
    StationRun run(args);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (run.ErrorOutput().find("\n") == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           !ranged)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ranged) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(run.pid(), SIGINT);
    run.Wait();
    const std::string err = run.ErrorOutput();
    SCOPED_TRACE(err);
    EXPECT_EQ(err.find("t726prog: station: capcode1 1200345 of " + base +
                       " is pager 60000001's already: every other pager would be refused it; "
                       "capcode1=next:FIRST-LAST[/STEP] hands each its own\n") != std::string::npos,
              !ranged);
  }
}

TEST_F(RegisterCommands, NextHandsOutTheLowestFreeCapcodeAndAWriteRefusedReleasesIt) {
  const std::string a = Pager("61000001"), b = Pager("61000002"), c = Pager("61000003");
  ASSERT_EQ(Write(a, {"capcode1=next:1000000-1000002"}).status, kExitOk);
  EXPECT_EQ(SettingOf(a, "capcode1"), "1000000");
  // The same pager again keeps what it holds.
  ASSERT_EQ(Write(a, {"capcode1=next:1000000-1000002"}).status, kExitOk);
  EXPECT_EQ(SettingOf(a, "capcode1"), "1000000");
  // Refused before EWEN (no pager answers): nothing stays reserved.
  const e2e::RunResult none =
      Write(b, {"capcode1=next:1000000-1000002", "--virtual-fault", "no-pager"});
  EXPECT_EQ(none.status, kExitCouldNot);
  ASSERT_EQ(Write(b, {"capcode1=next:1000000-1000002"}).status, kExitOk);
  EXPECT_EQ(SettingOf(b, "capcode1"), "1000001");
  // Cut off mid-write: the capcode stays on that pager.
  const e2e::RunResult cut = Write(c, {"capcode1=next:1000000-1000002", "--virtual-fault", "pulled=60"});
  EXPECT_EQ(cut.status, kExitDiffers) << cut.error_output;
  EXPECT_EQ(Find("61000003").state, PagerState::kWriteCutOff);
  const std::string d = Pager("61000004");
  const e2e::RunResult full = Write(d, {"capcode1=next:1000000-1000002"});
  EXPECT_EQ(full.status, kExitCouldNot) << "1000002 is the cut-off pager's";
  EXPECT_NE(full.error_output.find("1000000-1000002"), std::string::npos) << full.error_output;
  // The refusal is an event of the pager, with its reason, in history and list.
  const e2e::RunResult history = RunCommand({T726_BINARY, "register", "history", "61000004", "--dir", work});
  EXPECT_EQ(history.status, kExitOk) << history.error_output;
  EXPECT_NE(history.output.find("no free capcode in 1000000-1000002"), std::string::npos) << history.output;
  const e2e::RunResult list = RunCommand({T726_BINARY, "register", "list", "--dir", work});
  const size_t row = list.output.find("61000004");
  ASSERT_NE(row, std::string::npos) << list.output;
  EXPECT_NE(list.output.substr(row, list.output.find('\n', row) - row).find("no free capcode"), std::string::npos)
      << list.output;
  ASSERT_EQ(Write(c, {"capcode1=next:1000000-1000002"}).status, kExitOk);
  EXPECT_EQ(SettingOf(c, "capcode1"), "1000002");

  // Usage: next: is for a writable slot and a write, and needs the register.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"capcode2=next:1000000-1000002"}, {"capcode1=next:1000002-1000000"},
        {"capcode1=next:10-x"}, {"capcode1=next"}, {"capcode1=next:1000000-1000002/0"},
        {"capcode1=next:7-1000"}, {"capcode1=next:1000000-1000002", "--no-register"},
        {"capcode1=next:1000000-1000002", "capcode1=1000005"}})
    EXPECT_EQ(Write(a, bad).status, kExitUsage) << bad[0];
  EXPECT_EQ(RunCommand({T726_BINARY, "verify", base, "capcode1=next:1-9", "--virtual", a, "--dir", work}).status,
            kExitUsage);
  const e2e::RunResult bare = Write(a, {"capcode1=next"});
  EXPECT_NE(bare.error_output.find("next:FIRST-LAST/STEP"), std::string::npos) << bare.error_output;

  // A step: FIRST, FIRST+STEP, ... from the shell as from the register.
  const std::string e = Pager("61000005"), f = Pager("61000006");
  ASSERT_EQ(Write(e, {"capcode1=next:1100000-1100100/8"}).status, kExitOk);
  ASSERT_EQ(Write(f, {"capcode1=next:1100000-1100100/8"}).status, kExitOk);
  EXPECT_EQ(SettingOf(e, "capcode1"), "1100000");
  EXPECT_EQ(SettingOf(f, "capcode1"), "1100008");
}

// A pager the register keeps "write cut off" is no success to read, even
// when the directory holds no record of that write.
TEST_F(RegisterCommands, ReadingAPagerTheRegisterMarksWriteCutOffSaysSoAndExits1) {
  const std::string pager = Pager("61000009");
  ASSERT_EQ(Write(pager, {"capcode1=1000500"}).status, kExitOk);
  {
    Register reg;
    RegisterOptions o;
    o.location = work + "/register.db";
    ASSERT_TRUE(OpenRegister(o, reg).ok());
    ASSERT_FALSE(reg.db->run("UPDATE pagers SET state = 'write cut off' WHERE serial = '61000009'"));
  }
  const e2e::RunResult read =
      RunCommand({T726_BINARY, "read", dir / "read.c", "--virtual", pager, "--dir", work});
  EXPECT_EQ(read.status, kExitDiffers) << read.error_output;
  EXPECT_NE(read.error_output.find("was cut off"), std::string::npos) << read.error_output;
}

// The faults of the register a write meets before EWEN: each is exit 3, in
// the library's own words, with the pager left as it was.
TEST_F(RegisterCommands, ARegisterThatCannotTakeTheWriteStopsItBeforeEwen) {
  const std::string pager = Pager("62000001");
  const std::string held = Bytes(pager);
  fs::create_directories(work);
  std::ofstream(dir / "damaged.db") << std::string(8192, 'x');
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string words;  // the library's
  } cases[] = {
      {"cannot open", {"--register", dir / "no/such/dir/r.db"}, "unable to open database file"},
      {"damaged", {"--register", dir / "damaged.db"}, "file is not a database"},
      {"server unreachable", {"--register", "postgresql://t726@127.0.0.1:1/none?connect_timeout=3"}, "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("capcode1=next:1000000-1000009");
    const e2e::RunResult r = Write(pager, args);
    EXPECT_EQ(r.status, kExitCouldNot);
    EXPECT_NE(r.error_output.find(c.words), std::string::npos) << r.error_output;
    EXPECT_NE(r.error_output.find("nothing written to the pager"), std::string::npos) << r.error_output;
    EXPECT_EQ(Bytes(pager), held);
  }

  // Full: the working directory on a small file system of its own, in a
  // mount namespace of this run alone.
  fs::create_directories(dir / "small");
  const std::string shell_line = "mount -t tmpfs -o size=64k tmpfs '" + (dir / "small") + "' || exit 99; exec '" +
                                 std::string(T726_BINARY) + "' write '" + base +
                                 "' capcode1=next:1000000-1000009 --virtual '" + pager + "' --dir '" + (dir / "small") +
                                 "'";
  const e2e::RunResult full = RunCommand({"unshare", "-rm", "sh", "-c", shell_line});
  if (full.status == 99 || full.status == 127 || full.status == 1) {
    std::cerr << "skipped the full register: no mount namespace here (" << full.error_output << ")\n";
  } else {
    EXPECT_EQ(full.status, kExitCouldNot) << full.error_output;
    EXPECT_NE(full.error_output.find("database or disk is full"), std::string::npos) << full.error_output;
    EXPECT_NE(full.error_output.find("nothing written to the pager"), std::string::npos) << full.error_output;
    EXPECT_EQ(Bytes(pager), held);
  }

  // Read-only: only where the permission holds (not for root).
  if (geteuid() != 0) {
    ASSERT_EQ(Write(Pager("62000002"), {}).status, kExitOk);
    fs::permissions(work + "/register.db", fs::perms::owner_read);
    const e2e::RunResult ro = Write(pager, {});
    EXPECT_EQ(ro.status, kExitCouldNot);
    EXPECT_NE(ro.error_output.find("readonly"), std::string::npos) << ro.error_output;
    EXPECT_EQ(Bytes(pager), held);
  }
}

TEST_F(RegisterCommands, ABusyRegisterIsWaitedForOnTheProgressLineThenTheWriteStops) {
  T726_SKIP_WITHOUT_PSEUDO_TERMINAL();  // the progress line is shown on a terminal only
  const std::string pager = Pager("63000001");
  ASSERT_EQ(Write(Pager("63000002"), {}).status, kExitOk);  // makes the register
  const std::string held = Bytes(pager);
  SqlError error;
  std::unique_ptr<Database> other = OpenSqlite(work + "/register.db", false, true, error);
  ASSERT_TRUE(other) << error.text;
  ASSERT_FALSE(other->begin_write(1000, {})) << "another station's transaction";
  const e2e::RunResult r = e2e::RunWithTerminalStderr(
      {T726_BINARY, "write", base, "--virtual", pager, "--dir", work, "capcode1=next:1000000-1000009"});
  other->rollback();
  EXPECT_EQ(r.status, kExitCouldNot) << r.error_output;
  EXPECT_NE(r.error_output.find(RegisterBusyText(1000, 5000).substr(0, 13)), std::string::npos) << r.error_output;
  EXPECT_NE(r.error_output.find("nothing written to the pager"), std::string::npos) << r.error_output;
  EXPECT_EQ(Bytes(pager), held);
}

TEST_F(RegisterCommands, ARegisterThatFailsAfterTheVerifySaysThePagerHoldsTheNewImage) {
  const std::string pager = Pager("64000001");
  ASSERT_EQ(Write(Pager("64000002"), {}).status, kExitOk);
  // The register is locked by another station once this write has reserved
  // its capcode (its backup is made after), and stays so past the wait.
  Child write({T726_BINARY, "write", base, "--virtual", pager, "--dir", work, "capcode1=next:1000000-1000009"},
              ChildEnvironment(), {-1, -1, -1});
  ASSERT_TRUE(e2e::WaitUntil([&] { return Reserved("64000001"); })) << "the write never got to its backup";
  SqlError error;
  std::unique_ptr<Database> other = OpenSqlite(work + "/register.db", false, true, error);
  ASSERT_TRUE(other) << error.text;
  ASSERT_FALSE(other->begin_write(2000, {}));
  const std::optional<int> status = write.Wait(std::chrono::seconds(30));
  other->rollback();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(e2e::ExitStatus(*status), kExitNotRecorded);
  EXPECT_EQ(SettingOf(pager, "capcode1"), "1000000") << "the pager holds the new image";
  EXPECT_EQ(Find("64000001").state, PagerState::kBeingWritten) << "the register missed the end";
}

TEST_F(RegisterCommands, AWriteKilledMidWayLeavesThePagerBeingWrittenUntilAVerifiedWrite) {
  const std::string pager = Pager("65000001");
  ASSERT_EQ(Write(Pager("65000002"), {}).status, kExitOk);
  Child write({T726_BINARY, "write", base, "--virtual", pager, "--dir", work, "capcode1=next:1000000-1000009"},
              ChildEnvironment(), {-1, -1, -1});
  ASSERT_TRUE(e2e::WaitUntil([&] { return Reserved("65000001"); })) << "the write never got to its backup";
  write.Kill();
  EXPECT_EQ(Find("65000001").state, PagerState::kBeingWritten);
  if (RunCommand({T726_BINARY, "register", "--help"}).status == 0) {
    const e2e::RunResult list = RunCommand({T726_BINARY, "register", "list", "--dir", work});
    EXPECT_NE(list.output.find("being written"), std::string::npos) << list.output;
  }
  const e2e::RunResult read = RunCommand({T726_BINARY, "read", dir / "copy.bin", "--virtual", pager, "--dir", work});
  // A pager cut off mid-way may not even read back whole: not a success.
  EXPECT_NE(read.status, kExitOk);
  EXPECT_NE(read.error_output.find("never ended"), std::string::npos) << read.error_output;
  ASSERT_EQ(Write(pager, {"capcode1=next:1000000-1000009"}).status, kExitOk);
  EXPECT_EQ(Find("65000001").state, PagerState::kVerified);
  EXPECT_EQ(RunCommand({T726_BINARY, "read", dir / "copy.bin", "--virtual", pager, "--dir", work}).status, kExitOk);
}

TEST_F(RegisterCommands, ReadsRecordIntoARegisterThatIsThereAndMakeNone) {
  const std::string pager = Pager("66000001");
  fs::create_directories(work);
  EXPECT_EQ(RunCommand({T726_BINARY, "read", dir / "copy.bin", "--virtual", pager, "--dir", work}).status, kExitOk);
  EXPECT_FALSE(fs::exists(work + "/register.db"));
  ASSERT_EQ(Write(pager, {}).status, kExitOk);
  EXPECT_EQ(RunCommand({T726_BINARY, "verify", base, "--virtual", pager, "--dir", work}).status, kExitOk);
  EXPECT_EQ(RunCommand({T726_BINARY, "read", dir / "copy.bin", "--virtual", pager, "--dir", work, "--no-register"})
                .status,
            kExitOk);
  if (RunCommand({"sqlite3", "-version"}).status == 0) {
    EXPECT_EQ(RunCommand({"sqlite3", work + "/register.db", "SELECT group_concat(command) FROM events"}).output,
              "write,verify\n");
  }
}

TEST(RegisterStations, TwoStationsOnOnePostgresRegisterHandOutDistinctCapcodes) {
  std::string why;
  PostgresServer* server = PostgresServer::Get(&why);
  if (!server) GTEST_SKIP() << why;
  const std::string uri = server->FreshDatabase("t726_two_stations");
  TempDir dir;
  std::ofstream(dir / "base.c") << DefaultImageFileText();
  // Login refused: a role the server does not know.
  {
    std::string refused = uri;
    refused.replace(refused.find("t726@"), 5, "nobody@");
    std::ofstream(dir / "p.bin", std::ios::binary) << PagerDump("67000000");
    const e2e::RunResult r = RunCommand({T726_BINARY, "write", dir / "base.c", "--virtual", dir / "p.bin", "--dir",
                                         dir / "w0", "--register", refused});
    EXPECT_EQ(r.status, kExitCouldNot);
    EXPECT_NE(r.error_output.find("nobody"), std::string::npos) << r.error_output;
  }
  constexpr int kEach = 4;
  std::vector<std::unique_ptr<StationRun>> runs;
  std::vector<Cradle> cradles;
  for (int s = 0; s < 2; ++s) {
    cradles.push_back({dir / ("cradle" + std::to_string(s) + ".bin")});
    runs.push_back(std::make_unique<StationRun>(std::vector<std::string>{
        "station", dir / "base.c", "capcode1=next:1500000-1500099", "--count", std::to_string(kEach), "--virtual",
        cradles[size_t(s)].path, "--dir", dir / ("w" + std::to_string(s + 1)), "--register", uri, "--station",
        "bench" + std::to_string(s + 1)}));
  }
  std::set<std::string> capcodes;
  for (int n = 0; n < kEach; ++n) {
    for (int s = 0; s < 2; ++s) cradles[size_t(s)].Put(PagerDump(std::to_string(68000000 + 10 * s + n)));
    for (int s = 0; s < 2; ++s) {
      ASSERT_TRUE(runs[size_t(s)]->WaitForLines(size_t(n + 1), std::chrono::seconds(60))) << runs[size_t(s)]->ErrorOutput();
      const std::string line = runs[size_t(s)]->Lines()[size_t(n)];
      ASSERT_EQ(line.substr(line.size() - 4), "  ok") << line;
      capcodes.insert(line.substr(std::string("pager 12345678  capcodes ").size(), 7));
      if (n + 1 < kEach) {
        ASSERT_TRUE(
            cradles[size_t(s)].TakeOff(dir / ("done" + std::to_string(s) + std::to_string(n)), runs[size_t(s)]->pid()));
      }
    }
  }
  for (auto& run : runs) EXPECT_EQ(run->Wait(std::chrono::seconds(60)), kExitOk) << run->ErrorOutput();
  EXPECT_EQ(capcodes.size(), size_t(2 * kEach));
  EXPECT_EQ(*capcodes.rbegin(), "1500007");
  if (RunCommand({"psql", "--version"}).status == 0) {
    const e2e::RunResult q = RunCommand({"psql", "-tA", uri, "-c",
                                         "SELECT COUNT(DISTINCT capcode) || ' ' || COUNT(DISTINCT station) FROM "
                                         "capcodes c JOIN pagers p ON p.serial = c.serial WHERE slot = 1"});
    EXPECT_EQ(q.output, "8 2\n") << q.error_output;
  }
}

}  // namespace
}  // namespace t726
