// The CH341A's byte schedule on its own: what packets the line steps make,
// where their samples come back and how long each level lasts on the chip.
#include "cable/ch341a_schedule.h"

#include <gtest/gtest.h>

#include "eeprom/driver.h"

namespace t726 {
namespace {

using namespace ch341a;

// The chip's time for a run of bytes as the schedule counts it: its delays.
uint64_t WireNs(const std::vector<uint8_t>& bytes) {
  uint64_t ns = 0;
  for (uint8_t b : bytes) ns += (b & 0xC0) == kDelayUs ? uint64_t(b & 0x3F) * 1000 : 0;
  return ns;
}

// The sub-commands of every packet, one after the other, and checks that
// every packet is a whole stream of its own.
std::vector<uint8_t> Stream(const UioSchedule& schedule) {
  std::vector<uint8_t> bytes;
  for (const Packet& p : schedule.packets()) {
    EXPECT_EQ(p.bytes.front(), kStream);
    EXPECT_EQ(p.bytes.back(), kEnd);
    size_t end = 1;
    while (end < kPacketBytes && p.bytes[end] != kEnd) ++end;
    for (size_t i = end; i < kPacketBytes; ++i) EXPECT_EQ(p.bytes[i], kEnd) << "nothing after the end";
    size_t samples = 0;
    for (size_t i = 1; i < end; ++i) samples += p.bytes[i] == kSample;
    EXPECT_EQ(samples, p.samples);
    EXPECT_EQ(WireNs(std::vector<uint8_t>(p.bytes.begin() + 1, p.bytes.begin() + long(end))), p.wire_ns);
    bytes.insert(bytes.end(), p.bytes.begin() + 1, p.bytes.begin() + long(end));
  }
  return bytes;
}

// Every hold is whole microseconds of the delay sub-command, rounded up:
// no other sub-command is counted as time, since how long one takes differs
// from chip to chip.
TEST(Ch341aSchedule, HoldsAreWholeMicrosecondsOfDelayWhateverTheOtherSubcommandsTake) {
  struct Case {
    uint64_t hold_ns;
    bool sample;
    std::vector<uint8_t> bytes;  // after the levels byte
  } cases[] = {
      {0, false, {}},
      {700, false, {0xC0 | 1}},
      {1000, false, {0xC0 | 1}},                   // a half clock: its levels and 1 us
      {1001, false, {0xC0 | 2}},
      {3000, false, {0xC0 | 3}},
      {1000, true, {0xC0 | 1, kSample}},           // sampled 1 us after the levels
      {100'000, false, {0xC0 | 63, 0xC0 | 37}},
      {1'000'000, false, {}},                      // long: checked by time below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold_ns);
    UioSchedule schedule(kCh341aDefaultPins, line::kIdle);
    schedule.Hold({LineStep::Kind::kHold, line::kIdle, c.sample, c.hold_ns});
    schedule.Close();
    const std::vector<uint8_t> bytes = Stream(schedule);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], 0x80 | 0x06);  // idle: the access lines D1 and D2 high
    const uint64_t before_sample = WireNs(std::vector<uint8_t>(bytes.begin(), bytes.end() - (c.sample ? 1 : 0)));
    EXPECT_GE(before_sample, c.hold_ns);
    EXPECT_LT(before_sample, c.hold_ns + 1000) << "no longer than it must";
    if (!c.bytes.empty() || c.hold_ns < 1'000'000) {
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1, bytes.end()), c.bytes);
    }
    if (c.sample) {
      ASSERT_EQ(schedule.samples().size(), 1u);
      EXPECT_EQ(schedule.samples()[0].at_ns, before_sample);
    }
  }
}

// A READ of one word from idle lines: the levels follow the pin map, every
// half clock lasts at least 1 us, the sixteen samples come in order, and
// the read fits in about five packets.
TEST(Ch341aSchedule, AReadOfOneWordIsAboutFivePacketsWithItsSixteenSamples) {
  std::vector<LineStep> steps;
  VirtualClock clock;
  struct NoCable : Cable {
    std::vector<LineStep>* into;
    void play(std::span<const LineStep> s, PlayResult& result) override {
      into->insert(into->end(), s.begin(), s.end());
      result.samples.resize(result.samples.size() + 16);
    }
  } record;
  record.into = &steps;
  Link link(record, clock);
  Read_One_Word_From_EEPRom(link, 5);
  const UioSchedule schedule = ScheduleHolds(steps, kCh341aDefaultPins);
  EXPECT_GE(schedule.packets().size(), 4u);
  EXPECT_LE(schedule.packets().size(), 5u);
  ASSERT_EQ(schedule.samples().size(), 16u);
  for (size_t i = 1; i < 16; ++i) {
    const SamplePlace& a = schedule.samples()[i - 1];
    const SamplePlace& b = schedule.samples()[i];
    EXPECT_TRUE(b.packet > a.packet || b.index == a.index + 1);
    EXPECT_GE(b.at_ns - a.at_ns, 2000u) << "a whole clock between samples";
  }

  // Every level, from the byte that put it out to the next one, against
  // its least time; clock and chip select where the default wiring has them.
  const std::vector<uint8_t> bytes = Stream(schedule);
  uint64_t t = 0, changed = 0;
  int levels = -1;
  for (uint8_t b : bytes) {
    if ((b & 0xC0) == kLevels && (b & 0x3F) != levels) {
      if (levels >= 0 && (levels & 0x01) && (b & 0x01) && ((levels ^ b) & 0x08)) {
        EXPECT_GE(t - changed, 1000u) << "a clock half";
      }
      levels = b & 0x3F;
      changed = t;
    }
    t += WireNs({b});
  }
  EXPECT_EQ(t, schedule.wire_ns());
  // 27 clocks at 1 us a half, twice over at the most.
  EXPECT_LE(schedule.wire_ns(), 2u * 27 * 2 * 1000 + 10'000);
}

TEST(Ch341aSchedule, APollRoundIsSamplesWithDelaysAndNoStreamCrossesAPacket) {
  UioSchedule schedule(kCh341aDefaultPins, line::kIdle);
  schedule.PollRound(line::kChipSelect | line::kAccess, 40, 30);
  schedule.Close();
  const std::vector<uint8_t> bytes = Stream(schedule);
  EXPECT_EQ(bytes[0], 0x80 | 0x07);  // chip select on D0, the access lines
  ASSERT_EQ(schedule.samples().size(), 40u);
  for (size_t i = 1; i < 40; ++i)
    EXPECT_GE(schedule.samples()[i].at_ns - schedule.samples()[i - 1].at_ns, 30'000u);
  EXPECT_GE(schedule.packets().size(), 3u);
}

TEST(Ch341aSchedule, DirectionsDriveTheWiredLinesOnly) {
  UioSchedule schedule(PinMap{0, 6, 1, 2, {4, 5}}, line::kIdle);
  schedule.Directions();
  schedule.Close();
  EXPECT_EQ(Stream(schedule), std::vector<uint8_t>{0x40 | 0x37});
}

}  // namespace
}  // namespace t726
