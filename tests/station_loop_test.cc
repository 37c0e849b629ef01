// The station's loop in the test's own process, on a virtual clock that moves
// only when the station waits: pagers put on and taken off the virtual
// pager's cradle between its looks, a production run of thirty pagers in
// well under a second, and the loop's timing and endings read off the clock.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <algorithm>
#include <set>

#include "cable/recording_port.h"
#include "cable/virtual_pager.h"
#include "commands/exit_status.h"
#include "image/default_image.h"
#include "image/image_file.h"
#include "register/database.h"
#include "register/queries.h"
#include "register/register.h"
#include "shell/options.h"
#include "shell/station.h"
#include "tests/child_process.h"
#include "tests/station_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

namespace fs = std::filesystem;

// The test's hand at the cradle, told each time the access lines go low
// (a look, or a pager command) before the pager sees it.
struct Hand : PortRegisters {
  PortRegisters* inner;
  std::function<void(int lowering)> on_lower;
  int lowerings = 0;
  bool low = false;
  explicit Hand(PortRegisters* p) : inner(p) {}
  void write_data(uint8_t value) override {
    const bool now_low = (value & portbits::kAccess) == 0;
    if (now_low && !low) {
      ++lowerings;
      if (on_lower) on_lower(lowerings);
    }
    low = now_low;
    inner->write_data(value);
  }
  void write_control(uint8_t value) override { inner->write_control(value); }
  uint8_t read_status() override { return inner->read_status(); }
  std::string lost_reason() const override { return inner->lost_reason(); }
};

struct StationLoop : ::testing::Test {
  TempDir dir;
  std::string base = dir / "base.c";
  Cradle cradle{dir / "cradle.bin"};
  // Each reading moves the clock a microsecond, so the chip's ready polls
  // see time pass; waits move it by what they wait.
  VirtualClock clock{1000};
  std::unique_ptr<VirtualPager> pager = VirtualPager::OpenCradle(cradle.path, clock);
  Hand hand{pager.get()};
  RecordingPort port{&hand, &clock};
  Link link{port, clock};
  DiskFiles files{dir.path()};
  Register fleet;

  std::vector<std::string> lines, errors, statuses;
  int signal_number = 0;
  // The test's hand at the cradle: told each line and each status as the
  // station gives it.
  std::function<void(const std::string&)> on_line, on_status;

  void SetUp() override {
    std::ofstream(base) << DefaultImageFileText();
    RegisterOptions where;
    where.location = dir / "register.db";
    where.create = true;
    where.station = "line1";
    ASSERT_TRUE(OpenRegister(where, fleet).ok());
  }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"station", base});
    const ProgramOptions options = ParseOptions(args, dir.path());
    // A station that never ends is stopped, and the test fails on its status.
    CommandContext ctx{link, files, clock, {}, {},
                       [this] { return signal_number ? signal_number : hand.lowerings > 500 ? SIGTERM : 0; }, &fleet};
    StationIo io;
    io.out = [this](const std::string& line) {
      lines.push_back(line);
      if (on_line) on_line(line);
    };
    io.err = [this](const std::string& text) { errors.push_back(text); };
    io.status = [this](const std::string& text) {
      statuses.push_back(text);
      if (on_status) on_status(text);
    };
    return RunStation(options, ctx, io);
  }

  void Put(const std::string& serial) { cradle.Put(PagerDump(serial)); }
  void TakeOff() { fs::rename(cradle.path, dir / ("off-" + std::to_string(lines.size()) + ".bin")); }

  // Each time the access lines went low (a look, or a pager command), on
  // the clock.
  std::vector<uint64_t> Lowerings() const {
    std::vector<uint64_t> at;
    bool low = false;
    for (size_t i = 0; i < port.events.size(); ++i) {
      if (port.events[i].kind != PortEvent::Kind::kData) continue;
      const bool now_low = (port.events[i].value & portbits::kAccess) == 0;
      if (now_low && !low) at.push_back(port.times_ns[i]);
      low = now_low;
    }
    return at;
  }
  std::string One(const std::string& sql) {
    std::vector<SqlRow> rows;
    const SqlError e = fleet.db->run(sql, {}, &rows);
    EXPECT_FALSE(e) << e.text;
    return rows.empty() || !rows[0][0] ? "" : *rows[0][0];
  }
};

TEST_F(StationLoop, ThirtyPagersGetThirtyCapcodesEventsAndImages) {
  int next = 0;
  auto put_next = [&] { Put(std::to_string(50000000 + next++)); };
  put_next();
  // Taken off once programmed; the next put on once the station waits for it.
  on_line = [&](const std::string& line) {
    if (line.rfind("pager ", 0) == 0 && next < 30) TakeOff();
  };
  on_status = [&](const std::string& text) {
    if (text == "waiting for a pager" && !fs::exists(cradle.path) && next < 30) put_next();
  };
  ASSERT_EQ(Run({"capcode1=next:1000000-1000999", "--count", "30", "--station", "line1"}), kExitOk)
      << (errors.empty() ? "" : errors.back());
  ASSERT_EQ(lines.size(), 31u);
  std::set<std::string> capcodes;
  for (int n = 0; n < 30; ++n) {
    const std::string serial = std::to_string(50000000 + n);
    const std::string& line = lines[size_t(n)];
    ASSERT_EQ(line.rfind("pager " + serial + "  capcodes ", 0), 0u) << line;
    ASSERT_EQ(line.substr(line.size() - 5), "  ok\n") << line;
    capcodes.insert(line.substr(std::string("pager 12345678  capcodes ").size(), 7));
  }
  EXPECT_EQ(lines.back(), "station: 30 programmed, 0 failed\n");
  EXPECT_EQ(capcodes.size(), 30u);
  EXPECT_EQ(*capcodes.begin(), "1000000");
  EXPECT_EQ(*capcodes.rbegin(), "1000029");

  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE command = 'station' AND result = 'ok' AND station = 'line1'"),
            "30");
  EXPECT_EQ(One("SELECT COUNT(DISTINCT image_after) FROM events WHERE command = 'station'"), "30");
  EXPECT_EQ(One("SELECT COUNT(*) FROM events e WHERE command = 'station' AND NOT EXISTS "
                "(SELECT 1 FROM images i WHERE i.hash = e.image_after)"),
            "0");
  EXPECT_EQ(One("SELECT COUNT(DISTINCT capcode) FROM capcodes WHERE slot = 1"), "30");
  EXPECT_EQ(One("SELECT COUNT(*) FROM reservations"), "0") << "every reservation held";
  for (int n = 0; n < 30; ++n) {
    const std::string serial = std::to_string(50000000 + n);
    SCOPED_TRACE(serial);
    PagerRecord p;
    ASSERT_TRUE(FindPager(fleet, serial, p).ok());
    EXPECT_EQ(p.state, PagerState::kVerified);
    EXPECT_EQ(p.capcodes[0], uint32_t(1000000 + n));
    EXPECT_EQ(p.station, "line1");
    std::vector<CapcodeHolder> holders;
    ASSERT_TRUE(WhoHolds(fleet, uint32_t(1000000 + n), holders).ok());
    ASSERT_FALSE(holders.empty());
    EXPECT_EQ(holders[0].serial, serial);
    Image exported;
    ASSERT_TRUE(ImageAt(fleet, serial, 0, exported).ok());
    EXPECT_EQ(ReadAddress(exported.data, kShownSlots[0].base), uint32_t(1000000 + n));
  }
  // The register's queries through the program, for the first and the last.
  for (const char* serial : {"50000000", "50000029"}) {
    const e2e::RunResult history =
        e2e::RunCommand({T726_BINARY, "register", "history", serial, "--register", dir / "register.db"});
    EXPECT_EQ(history.status, kExitOk) << history.error_output;
    EXPECT_NE(history.output.find("station"), std::string::npos) << history.output;
  }
}

// The production line: ten blank chips, each given the next serial and the
// next capcode; the fifth is swapped for the sixth between two looks,
// without the cradle ever being seen empty.
TEST_F(StationLoop, TenBlankChipsGetTenSerialsAndTenCapcodes) {
  const std::string blank(256, '\xFF');
  int put = 0;
  auto put_blank = [&] {
    cradle.Put(blank);
    ++put;
  };
  put_blank();
  on_line = [&](const std::string& line) {
    if (line.rfind("pager ", 0) != 0 || put >= 10) return;
    if (put == 5) {
      // Taken off and the next put on at once: a look never sees it empty.
      TakeOff();
      put_blank();
    } else {
      TakeOff();
    }
  };
  on_status = [&](const std::string& text) {
    if (text == "waiting for a pager" && !fs::exists(cradle.path) && put < 10) put_blank();
  };
  ASSERT_EQ(Run({"serial_number=next:50000000-50099999", "capcode1=next:1000000-1000999", "--count", "10",
                 "--station", "line1"}),
            kExitOk)
      << (errors.empty() ? "" : errors.back());
  ASSERT_EQ(lines.size(), 11u);
  std::set<std::string> serials, capcodes;
  for (int n = 0; n < 10; ++n) {
    const std::string& line = lines[size_t(n)];
    ASSERT_EQ(line.substr(line.size() - 5), "  ok\n") << line;
    serials.insert(line.substr(6, 8));
    capcodes.insert(line.substr(std::string("pager 12345678  capcodes ").size(), 7));
  }
  EXPECT_EQ(lines.back(), "station: 10 programmed, 0 failed\n");
  std::string said;
  for (const std::string& e : errors) said += e;
  EXPECT_NE(said.find("another pager is on the cradle"), std::string::npos) << said;
  EXPECT_EQ(serials.size(), 10u);
  EXPECT_EQ(*serials.begin(), "50000000");
  EXPECT_EQ(*serials.rbegin(), "50000009");
  EXPECT_EQ(capcodes.size(), 10u);
  EXPECT_EQ(*capcodes.rbegin(), "1000009");
  const e2e::RunResult duplicates =
      e2e::RunCommand({T726_BINARY, "register", "duplicates", "--register", dir / "register.db"});
  EXPECT_EQ(duplicates.status, kExitOk) << duplicates.error_output;
  EXPECT_EQ(duplicates.output, "");
}

// A look lowers the access lines: never twice within a second, and a pager
// just found is given its second before the write lowers them again.
TEST_F(StationLoop, LooksComeASecondApartAndTheWriteASecondAfterTheLookThatFoundThePager) {
  // The cradle is empty for two looks; the pager is put on for the third.
  hand.on_lower = [&](int lowering) {
    if (lowering == 3) Put("51000001");
  };
  ASSERT_EQ(Run({"capcode1=next:1000000-1000999", "--count", "1"}), kExitOk);
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<uint64_t> lowered = Lowerings();
  ASSERT_EQ(lowered.size(), 4u) << "three looks, then the write";
  for (size_t i = 1; i < lowered.size(); ++i)
    EXPECT_GE(lowered[i] - lowered[i - 1], 1'000'000'000u) << "lowering " << i + 1 << " came too soon";
}

// Left on the cradle, a programmed pager is looked at, not written again,
// and the station says what it waits for.
TEST_F(StationLoop, APagerLeftOnTheCradleIsWrittenOnceAndTheStationAsksForItToBeTakenOff) {
  Put("51000002");
  hand.on_lower = [&](int lowering) {
    if (lowering == 8) signal_number = SIGINT;  // six looks after the write
  };
  EXPECT_EQ(Run({"capcode1=next:1000000-1000999"}), kExitOk) << "no --count: Ctrl-C ends a run that did its work";
  EXPECT_EQ(pager->programming_cycles_started(), 128) << "the 128 words, once";
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "station: 1 programmed, 0 failed\n");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "take the pager off"), statuses.end());
}

// The run's exit status at its two ends: a signal between pagers before
// --count, and --count reached after a pager that failed.
TEST_F(StationLoop, SigintBeforeTheCountExits130AndTheCountReachedAfterAFailureExits1) {
  {
    SCOPED_TRACE("SIGINT between pagers, one of two programmed");
    Put("51000003");
    on_line = [&](const std::string& line) {
      if (line.rfind("pager ", 0) == 0) TakeOff();
    };
    hand.on_lower = [&](int lowering) {
      if (lowering == 5) signal_number = SIGINT;  // waiting for the second pager
    };
    EXPECT_EQ(Run({"capcode1=next:1000000-1000999", "--count", "2"}), ExitForSignal(SIGINT));
    EXPECT_EQ(lines.back(), "station: 1 programmed, 0 failed\n");
  }
  {
    SCOPED_TRACE("--count 1 reached after a failed pager");
    lines.clear();
    signal_number = 0;
    hand.lowerings = 0;
    hand.on_lower = {};
    // Word 8 holds capcode1's low byte, which next: changes (0x41 to 0xE0);
    // bit 0 of it never programs on the first pager: its verify fails.
    pager->set_fault({PagerFault::Kind::kWeakBit, 8, 0});
    Put("51000004");
    on_line = [&](const std::string& line) {
      if (line.rfind("pager ", 0) != 0) return;
      TakeOff();
      pager->set_fault({});
    };
    // A failed pager holds nothing the station trusts: the next goes on
    // once the cradle was seen empty.
    on_status = [&](const std::string& text) {
      if (text == "waiting for a pager" && !fs::exists(cradle.path)) Put("51000005");
    };
    EXPECT_EQ(Run({"capcode1=next:1100000-1100999", "--count", "1"}), kExitDiffers);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("failed"), std::string::npos) << lines[0];
    EXPECT_EQ(lines.back(), "station: 1 programmed, 1 failed\n");
  }
}

// A FILE that is not there ends the run before the cable is opened: the
// virtual pager it names is never made.
TEST(StationStart, AMissingFileExits3BeforeTheCableIsOpened) {
  TempDir dir;
  const e2e::RunResult r = e2e::RunCommand({T726_BINARY, "station", dir / "missing.c", "capcode1=next:1000000-1000999",
                                            "--virtual", dir / "pager.bin", "--dir", dir / "work"});
  EXPECT_EQ(r.status, kExitCouldNot) << r.error_output;
  EXPECT_NE(r.error_output.find("missing.c"), std::string::npos) << r.error_output;
  EXPECT_FALSE(fs::exists(dir / "pager.bin")) << "the cable was opened";
}

}  // namespace
}  // namespace t726
