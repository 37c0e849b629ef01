// The CH341A cable against an emulated CH341A board, in what only it does:
// the version request, the directions of its pins and which of them drive,
// and the UIO stream on the wire (what every USB cable does alike is in
// usb_cable_test.cc).
#include <gtest/gtest.h>

#include "cable/ch341a_cable.h"
#include "cable/ch341a_schedule.h"
#include "eeprom/driver.h"
#include "tests/usb/emulated_ch341a.h"

namespace t726 {
namespace {

std::unique_ptr<Cable> Opened(Clock& clock, const std::string& device = "",
                              const PinMap& pins = kCh341aDefaultPins) {
  std::string error;
  std::unique_ptr<Cable> cable = OpenCh341aCable(device, pins, clock, &error);
  if (!cable) ADD_FAILURE() << error;
  return cable;
}

// A board that takes the claim but does not answer the version request is
// not driven: nothing goes out on its pins, and the message says what to
// look at.
TEST(Ch341aOpen, ABoardThatDoesNotGiveItsVersionIsNotDriven) {
  EmulatedCh341a::Options options;
  options.answers_version = false;
  EmulatedCh341a emu(options);
  MonotonicClock clock;
  std::string error;
  EXPECT_FALSE(OpenCh341aCable("", kCh341aDefaultPins, clock, &error));
  EXPECT_NE(error.find("does not answer the version request"), std::string::npos) << error;
  EXPECT_NE(error.find("programmer mode"), std::string::npos) << error;
  const Ch341aCounters seen = emu.counters();
  EXPECT_FALSE(seen.claimed);
  EXPECT_EQ(seen.packets, 0);
}

// Open: the version asked once, D0-D5 set as the wiring needs, every
// packet a whole UIO stream.
TEST(Ch341aOpen, AsksTheVersionAndSetsTheDirections) {
  EmulatedCh341a emu;
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Ch341aCounters seen = emu.counters();
  EXPECT_EQ(seen.version_requests, 1);
  EXPECT_EQ(seen.directions, 0x2F);  // D0-D3 and D5 out; D4 unused, D7 read
  Link link(*cable, clock);
  EEPROM_write_enable(link);
  cable.reset();
  seen = emu.counters();
  EXPECT_EQ(seen.bad_packets, 0);
  EXPECT_EQ(seen.bad_subcommands, 0);
  EXPECT_EQ(seen.largest_out % 32, 0);
}

TEST(Ch341aPins, OnlyD0ToD5DriveAndTheMessageNamesThem) {
  EXPECT_EQ(Ch341aPinsProblem(kCh341aDefaultPins), "");
  const std::pair<PinMap, const char*> refused[] = {
      {PinMap{6, 7, 5, 0, {1, 2}}, "sk=6 cannot drive"},
      {PinMap{3, 5, 7, 0, {1, 2}}, "di=7 cannot drive"},
      {PinMap{3, 7, 5, 0, {1, 6}}, "acc=6 cannot drive"},
  };
  for (const auto& [pins, told] : refused) {
    const std::string why = Ch341aPinsProblem(pins);
    EXPECT_NE(why.find(told), std::string::npos) << why;
    EXPECT_NE(why.find("D0-D5"), std::string::npos) << why;
    MonotonicClock clock;
    std::string error;
    EXPECT_FALSE(OpenCh341aCable("", pins, clock, &error));
    EXPECT_EQ(error, why);
  }
}

// On a chip whose sub-commands take only 100 ns, every level still lasts its
// time on the wire: the holds are the delay sub-command's whole
// microseconds, never the time the other sub-commands are assumed to take.
TEST(Ch341aPlay, EveryLevelLastsItsTimeOnAChipWithQuickSubcommands) {
  EmulatedCh341a::Options options;
  options.subcommand_ns = 100;
  options.programming_ns = 0;  // ready at once: only the cable keeps the holds around the poll
  EmulatedCh341a emu(options);
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = uint16_t(0x5AC3 ^ (k * 0x0301));
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(link);
  for (int k = 0; k < 8; ++k)
    ASSERT_EQ(write_one_word_to_EEPROM(link, uint16_t(k), words[size_t(k)]), WriteResult::kReady) << k;
  EEPROM_write_disable(link);
  uint16_t read[8];
  ReadWords(link, 0, 8, read);
  EXPECT_EQ(std::vector<uint16_t>(read, read + 8), std::vector<uint16_t>(words.begin(), words.begin() + 8));
  EXPECT_EQ(link.lost, "");
  const BoardSeen seen = emu.seen();
  EXPECT_GE(seen.shortest_clock_half_ns, kMinimumHoldNs);
  EXPECT_GE(seen.shortest_setup_ns, kMinimumHoldNs);
  EXPECT_GE(seen.shortest_sample_ns, kMinimumHoldNs);
  EXPECT_GE(seen.shortest_programming_wait_ns, 1'000'000u);
  EXPECT_GE(seen.shortest_ready_select_ns, 1'000'000u);
}

// A chip that never comes ready: the poll's samples span the driver's
// bound on the chip's own time, not on the host's.
TEST(Ch341aPlay, TheReadyPollIsBoundOnTheWire) {
  EmulatedCh341a emu;
  emu.set_fault(PagerFault{PagerFault::Kind::kNeverReady});
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(link);
  emu.reset_counters();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 4, 0x1234), WriteResult::kTimeout);
  EXPECT_GE(emu.counters().wire_ns, 150'000'000u);
  EXPECT_LT(emu.counters().wire_ns, 200'000'000u);
}

}  // namespace
}  // namespace t726
