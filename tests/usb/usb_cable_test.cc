// What every USB cable does alike, over each emulated board (the FT232R for
// ftdi, the CH341A for ch341a, the CH347T for ch347): a board pulled in the middle of a command
// and plugged in again, a chip that never comes ready, and a trace that
// sigrok's decoders read.
#include <gtest/gtest.h>

#include "cable/cable_kinds.h"
#include "cable/port_factory.h"
#include "eeprom/driver.h"
#include "tests/sigrok_trace.h"
#include "tests/usb/emulated_board.h"

namespace t726 {
namespace {

std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = uint16_t(0xA5C3 ^ (k * 0x0107));
  return words;
}

class UsbCable : public ::testing::TestWithParam<const char*> {
 protected:
  // The cable as the program opens it: through its row, reopened by the
  // factory after it was lost.
  std::unique_ptr<Cable> Opened() {
    PortOptions options;
    options.kind = FindCableKind(GetParam());
    options.device = "";
    std::string fatal;
    std::unique_ptr<Cable> cable = OpenCable(options, clock_, &fatal);
    EXPECT_EQ(cable->unavailable_reason(), "");
    return cable;
  }
  MonotonicClock clock_;
};

// Pulled after a few transfers: the sequence stops with a message, the cable
// stays unavailable while it is gone and comes back when plugged in again.
TEST_P(UsbCable, APulledCableStopsThePlayAndComesBackWhenReplugged) {
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(GetParam());
  board->set_words(Pattern());
  std::unique_ptr<Cable> cable = Opened();
  UsbFaults pulled;
  pulled.pulled_after_transfers = 3;
  board->set_faults(pulled);
  Link link(*cable, clock_);
  uint16_t words[128];
  ReadWords(link, 0, 128, words);
  EXPECT_NE(link.lost.find("unplugged"), std::string::npos) << link.lost;
  EXPECT_EQ(cable->unavailable_reason(), link.lost);

  cable->try_reopen();
  EXPECT_FALSE(cable->unavailable_reason().empty());
  PlayResult refused;
  const LineStep idle{};
  cable->play(std::span(&idle, 1), refused);
  EXPECT_FALSE(refused.lost.empty());

  board->set_faults({});
  cable->try_reopen();
  EXPECT_EQ(cable->unavailable_reason(), "");
  Link again(*cable, clock_);
  WriteDataPort(again, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EXPECT_EQ(Read_One_Word_From_EEPRom(again, 3), Pattern()[3]);
  EXPECT_EQ(again.lost, "");
}

// A chip that never comes ready: the poll gives up within its bound and says
// so, in a bounded time.
TEST_P(UsbCable, TheReadyPollGivesUpOnAChipThatNeverComesReady) {
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(GetParam());
  board->set_fault(PagerFault{PagerFault::Kind::kNeverReady});
  std::unique_ptr<Cable> cable = Opened();
  Link link(*cable, clock_);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(link);
  const uint64_t start = clock_.now_ns();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 4, 0x1234), WriteResult::kTimeout);
  const uint64_t took = clock_.now_ns() - start;
  EXPECT_GE(took, 150'000'000u);
  EXPECT_LT(took, 3'000'000'000u);
  EXPECT_EQ(link.lost, "");
}

// The trace of the USB cable, in sigrok's Microwire and 93xx decoders (when
// sigrok-cli is here): the word read is the one the chip's samples gave.
TEST_P(UsbCable, SigrokDecodesAReadAndAWrite) {
  if (!sigrok::Available()) GTEST_SKIP() << "sigrok-cli not installed";
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(GetParam());
  std::vector<uint16_t> words(128, 0xFFFF);
  words[5] = 0x1234;
  board->set_words(words);
  const std::string output = sigrok::DecodedReadAndWrite(Opened(), clock_);
  for (const char* part : sigrok::kReadAndWriteParts)
    EXPECT_NE(output.find(part), std::string::npos) << part << " in:\n" << output;
  EXPECT_EQ(board->words()[6], 0xBEEF);
}

INSTANTIATE_TEST_SUITE_P(Cables, UsbCable, ::testing::Values("ftdi", "ch341a", "ch347"),
                         [](const auto& test) { return std::string(test.param); });

}  // namespace
}  // namespace t726
