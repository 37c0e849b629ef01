// The FTDI cable against an emulated FT232R, in what only it does: the chip
// types it drives, what it asks of the chip when it opens and closes, its
// FIFOs and the chip's output delay (what every USB cable does alike is in
// usb_cable_test.cc).
#include <gtest/gtest.h>

#include "eeprom/driver.h"
#include "cable/ftdi_cable.h"
#include "tests/usb/emulated_ft232r.h"

namespace t726 {
namespace {

std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = uint16_t(0xA5C3 ^ (k * 0x0107));
  return words;
}

// The cable opened on the emulated chip; null with a test failure when it
// cannot be.
std::unique_ptr<Cable> Opened(Clock& clock, const std::string& device = "",
                              const PinMap& pins = kFtdiDefaultPins) {
  std::string error;
  std::unique_ptr<Cable> cable = OpenFtdiCable(device, pins, clock, &error);
  if (!cable) ADD_FAILURE() << error;
  return cable;
}

TEST(FtdiOpen, AnUnsupportedChipIsRefusedByName) {
  EmulatedFt232r::Options options;
  options.bcd_device = 0x0800;  // an FT4232H answering on the FT232R's id
  EmulatedFt232r emu(options);
  MonotonicClock clock;
  std::string error;
  EXPECT_FALSE(OpenFtdiCable("", kFtdiDefaultPins, clock, &error));
  EXPECT_NE(error.find("FT232R, FT232H or FT2232H"), std::string::npos) << error;
  EXPECT_FALSE(emu.counters().claimed);
}

// The FT232H and the FT2232H (its channel A) are driven as the FT232R is;
// the chip type comes from the device's release number.
TEST(FtdiOpen, DrivesTheFt232hAndTheFt2232hToo) {
  for (uint16_t release : {uint16_t(0x0900), uint16_t(0x0700)}) {
    SCOPED_TRACE(release);
    EmulatedFt232r::Options options;
    options.bcd_device = release;
    EmulatedFt232r emu(options);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 42), Pattern()[42]);
    EXPECT_EQ(link.lost, "");
  }
}

// Open: latency timer 1 ms, synchronous bit-bang with data-out the one
// input, the lines idle in the very first byte. Close: bit mode reset and
// the interface released.
TEST(FtdiOpen, SetsUpTheChipAndLeavesItAsItWas) {
  EmulatedFt232r emu;
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Ft232rCounters seen = emu.counters();
  EXPECT_EQ(seen.latency_ms, 1);
  EXPECT_EQ(seen.bitmode, 0x0400 | 0x3D);  // D0, D2-D5 out; D1 (data-out) in
  EXPECT_TRUE(seen.bitbang);
  EXPECT_TRUE(seen.claimed);
  EXPECT_EQ(seen.first_lines, line::kIdle);
  Link link(*cable, clock);
  Read_One_Word_From_EEPRom(link, 0);
  cable.reset();
  seen = emu.counters();
  EXPECT_FALSE(seen.bitbang);
  EXPECT_FALSE(seen.claimed);
  EXPECT_FALSE(seen.output_on_data_out);
}

// At every rate users report an FT232R playing at, from libftdi's rule to
// eight times it, every level lasts its time on the wire and the words come
// back right.
TEST(FtdiPlay, EveryLevelLastsItsTimeAtEveryRateTheChipMayPlay) {
  for (unsigned speed_up : {1u, 4u, 8u}) {
    SCOPED_TRACE(speed_up);
    EmulatedFt232r::Options options;
    options.speed_up = speed_up;
    EmulatedFt232r emu(options);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    EEPROM_write_enable(link);
    for (uint16_t k = 0; k < 4; ++k) ASSERT_EQ(write_one_word_to_EEPROM(link, k, Pattern()[k]), WriteResult::kReady);
    EEPROM_write_disable(link);
    uint16_t words[16];
    ReadWords(link, 0, 16, words);
    EXPECT_TRUE(std::equal(words, words + 16, Pattern().begin()));
    EXPECT_EQ(link.lost, "");
    const BoardSeen seen = emu.seen();
    EXPECT_GE(seen.shortest_clock_half_ns, kMinimumHoldNs);
    EXPECT_GE(seen.shortest_setup_ns, kMinimumHoldNs);
    EXPECT_GE(seen.shortest_sample_ns, kMinimumHoldNs);
    EXPECT_GE(seen.shortest_programming_wait_ns, 1'000'000u);
    EXPECT_GE(seen.shortest_ready_select_ns, 1'000'000u);
  }
}

// With reads that come back late, the samples pile up
// in the chip: the cable never has more bytes out than its read FIFO holds
// samples, so no byte finds it full (and a count off by one is caught).
TEST(FtdiPlay, TheReadFifoNeverOverflowsWhenReadsComeLate) {
  EmulatedFt232r::Options options;
  options.slow_reads = true;
  EmulatedFt232r emu(options);
  emu.set_words(Pattern());
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  emu.reset_counters();
  const std::vector<uint16_t> pattern = Pattern();
  uint16_t words[32];
  ReadWords(link, 0, 32, words);
  EXPECT_TRUE(std::equal(words, words + 32, pattern.begin()));
  const Ft232rCounters seen = emu.counters();
  EXPECT_FALSE(seen.stalled);
  EXPECT_EQ(seen.most_unread, int(ftdi_timing::kMostUnread)) << "the FIFO was filled, not overfilled";
  EXPECT_LE(seen.largest_out, int(ftdi_timing::kMostOut));
}

// The chip moves data-out up to 2 us after the rising clock edge (the
// emulation's default, the family's longest at its lowest supply): the
// cable samples late enough in the low half to read it, and a chip slower
// than the whole pulse is read wrong, so the emulation's delay is real.
TEST(FtdiPlay, DataOutIsSampledAfterTheChipsOutputDelay) {
  const struct {
    uint64_t delay_ns;
    bool read_right;
  } cases[] = {{2'000, true}, {3'000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay_ns);
    EmulatedFt232r::Options options;
    options.data_out_delay_ns = c.delay_ns;
    EmulatedFt232r emu(options);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    const std::vector<uint16_t> pattern = Pattern();
    uint16_t words[8];
    ReadWords(link, 40, 8, words);
    EXPECT_EQ(std::equal(words, words + 8, pattern.begin() + 40), c.read_right);
  }
}

}  // namespace
}  // namespace t726
