#include <gtest/gtest.h>

#include "platform/ftdi_cable.h"
#include "tests/usb/emulated_ft232r.h"

namespace t726 {
namespace {

std::vector<LineStep> ReadWord(int address) {
  std::vector<LineStep> steps;
  auto hold = [&](uint8_t lines, bool sample = false) {
    steps.push_back({LineStep::Kind::kHold, lines, sample, 1000});
  };
  const uint8_t cs = line::kChipSelect;
  hold(cs);
  const int command = 0x600 | address;
  for (int bit = 10; bit >= 0; --bit) {
    const uint8_t di = ((command >> bit) & 1) ? line::kDataIn : 0;
    hold(cs | di);
    hold(cs | di | line::kClock);
  }
  hold(cs);
  for (int i = 0; i < 16; ++i) {
    hold(cs | line::kClock);
    hold(cs, true);
  }
  hold(0);
  return steps;
}

TEST(FtdiCable, Smoke) {
  EmulatedFt232r emu;
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[k] = uint16_t(0x1234 + k * 0x0101);
  emu.set_words(words);
  MonotonicClock clock;
  std::string error;
  auto cable = OpenFtdiCable("", kFtdiDefaultPins, clock, &error);
  ASSERT_TRUE(cable) << error;
  PlayResult result;
  auto steps = ReadWord(5);
  cable->play(steps, result);
  ASSERT_EQ(result.lost, "");
  ASSERT_EQ(result.samples.size(), 16u);
  uint16_t w = 0;
  for (bool b : result.samples) w = uint16_t(w << 1 | b);
  EXPECT_EQ(w, words[5]);
  auto c = emu.counters();
  EXPECT_FALSE(c.stalled);
  EXPECT_GE(c.shortest_clock_half_ns, 1000u);
  printf("rt %d in %d out %d\n", c.round_trips, c.bulk_in, c.bulk_out);
}

}  // namespace
}  // namespace t726
