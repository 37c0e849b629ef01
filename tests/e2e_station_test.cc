// Station mode end to end: the real program waits for pagers in the virtual
// pager's cradle, writes each, and goes on once it is taken off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "image/default_image.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings_rows.h"
#include "commands/exit_status.h"
#include "tests/station_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

struct StationTest : ::testing::Test {
  TempDir dir;
  Cradle cradle{dir / "cradle.bin"};
  std::string base = dir / "base.c";
  void SetUp() override { std::ofstream(base) << DefaultImageFileText(); }

  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"station", base, "--virtual", cradle.path, "--dir", dir / "work",
                                     "--no-register"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // A setting of a pager's dump as show prints it.
  static std::string Setting(const std::string& dump_file, NamedSetting setting) {
    ImageSource source;
    std::string why;
    DiskFiles files("/");
    if (!LoadImageSource(files, dump_file, source, &why)) return why;
    return SettingText(setting.row, ScreenView(source.image));
  }
};

TEST_F(StationTest, EachPagerPutInIsWrittenWithItsOwnSerialAndALineUntilCtrlC) {
  StationRun run(Args({"capcode4=1000001", "--log", dir / "log.csv"}));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("pager " + std::to_string(n));
    const std::string serial = "1000000" + std::to_string(n);
    cradle.Put(PagerDump(serial));
    ASSERT_TRUE(run.WaitForLines(size_t(n))) << run.ErrorOutput();
    EXPECT_EQ(run.Lines().back(), "pager " + serial + "  capcodes " + Setting(base, "capcode1") + " " +
                                      Setting(base, "capcode2") + " " + Setting(base, "capcode3") +
                                      " 1000001 " + Setting(base, "capcode5") + " " + Setting(base, "capcode6") +
                                      "  ok");
    const std::string done = dir / ("done" + std::to_string(n) + ".bin");
    ASSERT_TRUE(cradle.TakeOff(done, run.pid())) << "the station never let the pager go";
    EXPECT_EQ(Setting(done, "serial_number"), serial);
    EXPECT_EQ(Setting(done, "capcode4"), "1000001");
  }
  kill(run.pid(), SIGINT);
  EXPECT_EQ(run.Wait(), kExitOk);
  EXPECT_EQ(run.Lines().back(), "station: 3 programmed, 0 failed");
  EXPECT_NE(run.ErrorOutput().find("stopped by SIGINT between pagers"), std::string::npos) << run.ErrorOutput();
  std::ifstream log(dir / "log.csv");
  int rows = 0;
  for (std::string line; std::getline(log, line);) rows += line.find(",station,") != std::string::npos;
  EXPECT_EQ(rows, 3);
}

TEST_F(StationTest, AFailedPagerIsReportedWithWhatItHoldsAndTheStationWaitsForTheNext) {
  // Every pager put in has a cell that never programs.
  StationRun run(Args({"capcode4=1000001", "--virtual-fault", "weak-bit=40:3"}));
  cradle.Put(PagerDump("20000001"));
  ASSERT_TRUE(run.WaitForLines(1)) << run.ErrorOutput();
  // What it holds, as the verify read it.
  EXPECT_EQ(run.Lines()[0].rfind("pager 20000001  capcodes 1234567 1234567 1234567 1000001 1234569 1234570  "
                                 "failed: verify failed",
                                 0),
            0u)
      << run.Lines()[0];
  ASSERT_TRUE(cradle.TakeOff(dir / "failed.bin", run.pid()));
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.Wait(), kExitDiffers);
  EXPECT_EQ(run.Lines().back(), "station: 0 programmed, 1 failed");
}

TEST_F(StationTest, CountEndsTheRunAndASignalDuringAWriteLetsItFinish) {
  StationRun run(Args({"--count", "2"}));
  cradle.Put(PagerDump("30000001"));
  ASSERT_TRUE(run.WaitForLines(1)) << run.ErrorOutput();
  ASSERT_TRUE(cradle.TakeOff(dir / "one.bin", run.pid()));
  cradle.Put(PagerDump("30000002"));
  // The backup is made before EWEN: the write is under way.
  ASSERT_TRUE(e2e::WaitUntil([&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir / "work/backups", ec))
      if (e.path().filename().string().rfind("30000002", 0) == 0) return true;
    return false;
  })) << run.ErrorOutput();
  kill(run.pid(), SIGINT);
  EXPECT_EQ(run.Wait(), ExitForSignal(SIGINT));
  ASSERT_TRUE(run.WaitForLines(3));
  EXPECT_EQ(run.Lines()[1].rfind("pager 30000002  capcodes ", 0), 0u);
  EXPECT_NE(run.Lines()[1].find("  ok (stopped by SIGINT: the pager holds the new image, verified"), std::string::npos)
      << run.Lines()[1];
  EXPECT_EQ(run.Lines()[2], "station: 2 programmed, 0 failed");
  EXPECT_NE(run.ErrorOutput().find("stopped by SIGINT: the pager holds the new image, verified"), std::string::npos)
      << run.ErrorOutput();

  StationRun counted(Args({"--count", "1"}));
  cradle.Put(PagerDump("30000003"));
  EXPECT_EQ(counted.Wait(), kExitOk) << counted.ErrorOutput();
  EXPECT_EQ(counted.Lines().back(), "station: 1 programmed, 0 failed");
}

// A cable that cannot be had is said once, and looked at again each second
// until it can, or the station is ended.
TEST_F(StationTest, ACableThatCannotBeHadIsSaidOnceWhileTheStationWaits) {
  StationRun run({"station", base, "--port", dir / "no-such-parport", "--dir", dir / "work", "--no-register"});
  ASSERT_TRUE(e2e::WaitUntil([&] { return run.ErrorOutput().find("waiting for the cable") != std::string::npos; }))
      << run.ErrorOutput();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  kill(run.pid(), SIGINT);
  EXPECT_EQ(run.Wait(), kExitOk);
  const std::string err = run.ErrorOutput();
  EXPECT_EQ(err.find("waiting for the cable"), err.rfind("waiting for the cable")) << err;
  EXPECT_NE(err.find("no-such-parport"), std::string::npos) << err;
  EXPECT_EQ(run.Lines().back(), "station: 0 programmed, 0 failed");
}

}  // namespace
}  // namespace t726
