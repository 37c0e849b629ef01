// The editor over the emulated FT232R in tmux: F1 programs and verifies,
// F2 reads back, a pager fault shows the message it shows over the parallel
// port, and a cable pulled and plugged in again is taken up at the next key.
#include "tests/e2e_tmux.h"
#include "tests/usb/emulated_ft232r.h"

namespace t726 {
namespace {

using e2e::HexNumbers;
using e2e::Shown;

class FtdiEditor : public e2e::ProgramTest {
 protected:
  // The editor on the first FTDI cable, page 1 drawn.
  e2e::TmuxSession* StartOnFtdi() {
    run_ = Start({"--cable", "ftdi"});
    if (!run_->started() || !WaitForPage(run_->tmux(), 1)) {
      ADD_FAILURE() << run_->tmux().Screen();
      return nullptr;
    }
    return &run_->tmux();
  }
  std::unique_ptr<e2e::ProgramRun> run_;
};

const char* const kVerifyOk = "                Verifying... OK!  ";
const char* const kReadOk = "           Read from EEPROM.....   OK.          ";
const char* const kReadError = "           Read from EEPROM.....   Error!     ";

TEST_F(FtdiEditor, F1ProgramsTheChipAndF2ReadsItBack) {
  EmulatedFt232r emu;  // an erased chip
  e2e::TmuxSession* screen = StartOnFtdi();
  ASSERT_TRUE(screen);
  e2e::TmuxSession& tmux = *screen;

  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown(kVerifyOk)}})) << tmux.Screen();
  const std::vector<int> image = HexNumbers(e2e::ReadFile(dir_ / "medialp.c").value_or(""));
  ASSERT_EQ(image.size(), 256u);
  const std::vector<uint16_t> words = emu.words();
  for (int k = 0; k < 128; ++k)
    ASSERT_EQ(words[size_t(k)], image[size_t(2 * k)] | image[size_t(2 * k + 1)] << 8) << "word " << k;
  EXPECT_FALSE(emu.write_enabled());

  tmux.SendKeys({"F2"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown(kReadOk)}})) << tmux.Screen();
  EXPECT_EQ(HexNumbers(e2e::ReadFile(dir_ / "eedata.c").value_or("")), image);

  tmux.SendKeys({"Escape"});
  std::optional<int> status = run_->WaitForExit();
  ASSERT_TRUE(status.has_value()) << tmux.Screen();
  EXPECT_EQ(*status, 0);
  const Ft232rCounters seen = emu.counters();
  EXPECT_FALSE(seen.claimed);
  EXPECT_FALSE(seen.bitbang);
  EXPECT_FALSE(seen.stalled);
}

TEST_F(FtdiEditor, NoPagerOnTheCableIsReportedAsOverTheParallelPort) {
  EmulatedFt232r emu;
  emu.set_fault(PagerFault{PagerFault::Kind::kNoPager});
  e2e::TmuxSession* screen = StartOnFtdi();
  ASSERT_TRUE(screen);
  e2e::TmuxSession& tmux = *screen;
  const std::pair<const char*, const char*> cases[] = {
      {"F2", kReadError},
      {"F1", "No pager answers (every word reads FFFF) - nothing written to the pager"},
  };
  for (const auto& [key, message] : cases) {
    tmux.SendKeys({key});
    EXPECT_TRUE(tmux.WaitForRows({{21, Shown(message)}})) << key << "\n" << tmux.Screen();
  }
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(run_->WaitForExit().has_value()) << tmux.Screen();
}

// Pulled during F2: the row says so; plugged in again, the next F2 opens the
// cable again and reads.
TEST_F(FtdiEditor, APulledCableIsReportedAndTakenUpAgainWhenPluggedIn) {
  EmulatedFt232r emu;
  e2e::TmuxSession* screen = StartOnFtdi();
  ASSERT_TRUE(screen);
  e2e::TmuxSession& tmux = *screen;
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown(kVerifyOk)}})) << tmux.Screen();

  Ft232rFaults pulled;
  pulled.pulled_after_transfers = 10;
  emu.set_faults(pulled);
  tmux.SendKeys({"F2"});
  ASSERT_TRUE(tmux.WaitForText("unplugged")) << tmux.Screen();

  emu.set_faults({});
  tmux.SendKeys({"F2"});
  EXPECT_TRUE(tmux.WaitForRows({{21, Shown(kReadOk)}})) << tmux.Screen();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(run_->WaitForExit().has_value()) << tmux.Screen();
}

}  // namespace
}  // namespace t726
