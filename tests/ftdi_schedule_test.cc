// The FTDI cable's schedule: the driver's steps as bit-bang bytes, the
// samples wanted from them, and the holds and polls the PC takes over.
#include "cable/ftdi_schedule.h"

#include <gtest/gtest.h>

#include <vector>

#include "eeprom/driver.h"
#include "platform/clock.h"

namespace t726 {
namespace {

using namespace ftdi_timing;
using End = FtdiPiece::End;

// Keeps the steps the driver builds; every sample reads low.
struct StepCapture : Cable {
  std::vector<LineStep> steps;
  void play(std::span<const LineStep> played, PlayResult& result) override {
    for (const LineStep& step : played) {
      steps.push_back(step);
      if (step.sample) result.samples.push_back(false);
      if (step.kind == LineStep::Kind::kUntilReady) {
        result.samples.push_back(false);
        result.waited_ns.push_back(0);
      }
    }
  }
};

template <typename F>
std::vector<LineStep> DriverSteps(F&& command) {
  VirtualClock clock;
  StepCapture capture;
  Link link(capture, clock);
  link.DataPortData = 0x00;
  command(link);
  return capture.steps;
}

LineStep Hold(uint8_t lines, uint64_t hold_ns, bool sample = false) {
  return {LineStep::Kind::kHold, lines, sample, hold_ns};
}

// A READ is one piece: a byte per 1 us step, and each of the 16 samples is
// the one taken as the byte after its step goes out (the chip samples just
// before it plays a byte).
TEST(FtdiSchedule, AReadIsOneByteAStepWithEachSampleInTheByteAfterIt) {
  const std::vector<LineStep> steps = DriverSteps([](Link& link) { Read_One_Word_From_EEPRom(link, 0x2A); });
  const std::vector<FtdiPiece> pieces = ScheduleFtdiSteps(steps, kFtdiDefaultPins);
  ASSERT_EQ(pieces.size(), 1u);
  const FtdiPiece& read = pieces[0];
  EXPECT_EQ(read.end, End::kNone);
  ASSERT_EQ(read.bytes.size(), steps.size()) << "the last sample is taken by the deselect's byte";
  std::vector<size_t> want;
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(read.bytes[i], FtdiByte(steps[i].lines, kFtdiDefaultPins)) << i;
    if (steps[i].sample) want.push_back(i + 1);
  }
  EXPECT_EQ(want.size(), 16u);
  EXPECT_EQ(read.samples, want);
}

// Each hold is a whole number of the fastest samples, at least one; past
// the longest played hold the PC waits instead.
TEST(FtdiSchedule, HoldsAreWholeFastestSamplesAndLongOnesAreLeftToThePc) {
  const struct {
    uint64_t hold_ns;
    size_t bytes;
    End end;
  } cases[] = {
      {0, 1, End::kNone},
      {1, 1, End::kNone},
      {kFastestSampleNs, 1, End::kNone},
      {kFastestSampleNs + 1, 2, End::kNone},
      {kLongHoldSamples * kFastestSampleNs, kLongHoldSamples, End::kNone},
      {kLongHoldSamples * kFastestSampleNs + 1, 1, End::kHold},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold_ns);
    const LineStep steps[] = {Hold(line::kChipSelect, c.hold_ns), Hold(line::kChipSelect | line::kClock, 1000)};
    const std::vector<FtdiPiece> pieces = ScheduleFtdiSteps(steps, kFtdiDefaultPins);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces[0].end, c.end);
    if (c.end == End::kHold) {
      ASSERT_EQ(pieces.size(), 2u);
      EXPECT_EQ(pieces[0].bytes.size(), 1u);
      EXPECT_EQ(pieces[0].hold_ns, c.hold_ns);
      EXPECT_FALSE(pieces[0].carries) << "a step follows it";
    } else {
      ASSERT_EQ(pieces.size(), 1u);
      EXPECT_EQ(pieces[0].bytes.size(), c.bytes + 1);
    }
  }
}

// A word written: its command up to chip select falling, held 1 ms on the
// PC; chip select high merged into the ready poll as its least time; the
// grace poll plays nothing of its own; then the deselect.
TEST(FtdiSchedule, AWordWrittenIsCommandThenTheProgrammingHoldThenThePolls) {
  const std::vector<LineStep> steps =
      DriverSteps([](Link& link) { write_one_word_to_EEPROM(link, 5, 0x00FF); });
  const std::vector<FtdiPiece> pieces = ScheduleFtdiSteps(steps, kFtdiDefaultPins);
  ASSERT_EQ(pieces.size(), 4u);
  // Data-in stays at the word's last bit, a 1.
  const uint8_t cs = FtdiByte(line::kChipSelect | line::kDataIn, kFtdiDefaultPins);
  const uint8_t low = FtdiByte(line::kDataIn, kFtdiDefaultPins);

  EXPECT_EQ(pieces[0].end, End::kHold);
  EXPECT_EQ(pieces[0].hold_ns, 1'000'000u);
  EXPECT_EQ(pieces[0].bytes.size(), 1 + 27 * 2 + 1u) << "select, 27 pulses, deselect";
  EXPECT_EQ(pieces[0].bytes.back(), low);
  EXPECT_TRUE(pieces[0].samples.empty());

  EXPECT_EQ(pieces[1].end, End::kPoll);
  EXPECT_EQ(pieces[1].bytes, std::vector<uint8_t>{cs});
  EXPECT_EQ(pieces[1].least_ns, 1'000'000u);
  EXPECT_EQ(pieces[1].limit_ns, 50'000'000u);
  EXPECT_FALSE(pieces[1].ends_if_ready);

  EXPECT_EQ(pieces[2].end, End::kPoll);
  EXPECT_TRUE(pieces[2].bytes.empty());
  EXPECT_TRUE(pieces[2].ends_if_ready);
  EXPECT_EQ(pieces[2].limit_ns, 100'000'000u);

  EXPECT_EQ(pieces[3].end, End::kNone);
  EXPECT_EQ(pieces[3].bytes, std::vector<uint8_t>{low});
}

// A long last step may be waited out at the start of the next sequence;
// one that is sampled may not, and its sample is taken by the first byte
// after the wait.
TEST(FtdiSchedule, ALongLastHoldCarriesOverUnlessItIsSampled) {
  const LineStep access[] = {Hold(0, 500'000'000)};
  std::vector<FtdiPiece> pieces = ScheduleFtdiSteps(access, kFtdiDefaultPins);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].end, End::kHold);
  EXPECT_TRUE(pieces[0].carries);

  const LineStep sampled[] = {Hold(line::kChipSelect, 2'000'000, true)};
  pieces = ScheduleFtdiSteps(sampled, kFtdiDefaultPins);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_FALSE(pieces[0].carries);
  EXPECT_TRUE(pieces[0].samples.empty());
  EXPECT_EQ(pieces[1].bytes, std::vector<uint8_t>{FtdiByte(line::kChipSelect, kFtdiDefaultPins)});
  EXPECT_EQ(pieces[1].samples, std::vector<size_t>{0});
}

// The bytes follow the wiring: every line on its own pin of the map.
TEST(FtdiSchedule, BytesFollowThePinMap) {
  const PinMap pins{7, 6, 5, 4, {1, 0}};
  const struct {
    uint8_t lines;
    uint8_t byte;
  } cases[] = {
      {line::kClock, 0x80},      {line::kDataIn, 0x20},   {line::kChipSelect, 0x10},
      {line::kAccess4, 0x02},    {line::kAccess5, 0x01},  {line::kIdle, 0x03},
  };
  for (const auto& c : cases) EXPECT_EQ(FtdiByte(c.lines, pins), c.byte) << int(c.lines);
}

}  // namespace
}  // namespace t726
