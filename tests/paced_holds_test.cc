// The parallel port holds every level its time counted from the return of
// the access that put it out, however slow the port: each access takes
// 2 us on a test clock that moves only with the accesses and the waits, and
// one of them is held up 5 ms, as a process put aside inside an access is.
#include <gtest/gtest.h>

#include "cable/port_cable.h"
#include "cable/recording_port.h"
#include "cable/virtual_pager.h"
#include "eeprom/driver.h"
#include "tests/line_holds.h"

namespace t726 {
namespace {

constexpr uint64_t kAccessNs = 2'000;
constexpr uint64_t kStallNs = 5'000'000;

// A command's life on the cable: idle, the hand-over, a read, a write
// between EWEN and EWDS, the word read back, idle again.
struct SlowPort {
  VirtualClock clock;
  VirtualPager pager{clock};
  RecordingPort port{&pager};
  PortCable cable{port, clock};
  StepLog steps{cable};

  explicit SlowPort(size_t stalled) {
    pager.set_programming_time_ns(2'200'000);  // a few busy looks in the ready poll
    pager.words()[5] = 0xA55A;
    port.make_slow(clock, kAccessNs, stalled, kStallNs);
  }
  void Run() {
    Link link(steps, clock);
    IdleCable(link);
    WriteDataPort(link, 0x00, kPagerHandOverNs);
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 5), 0xA55A);
    EEPROM_write_enable(link);
    EXPECT_EQ(write_one_word_to_EEPROM(link, 6, 0x3CC3), WriteResult::kReady);
    EEPROM_write_disable(link);
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 6), 0x3CC3);
    IdleCable(link);
  }
};

void ExpectEveryLevelHeld(const std::vector<LineStep>& steps, const std::vector<LineAccess>& accesses) {
  EXPECT_EQ(StepShortOfItsHold(steps, accesses), "");
  const ShortestLevels m = Measure(accesses);
  EXPECT_GE(m.clock_half, kMinimumHoldNs);
  EXPECT_GE(m.data_in_setup, kMinimumHoldNs);
  EXPECT_GE(m.data_in_hold, kMinimumHoldNs);
  EXPECT_GE(m.chip_select, kMinimumHoldNs);
  EXPECT_GE(m.hand_over, kPagerHandOverNs);
  EXPECT_NE(m.clock_half, ShortestLevels::kNone) << "the record has clock pulses";
}

TEST(PacedHolds, ASlowPortKeepsEveryLevelFromTheReturnOfItsAccess) {
  SlowPort rig(SIZE_MAX);
  rig.Run();
  ExpectEveryLevelHeld(rig.steps.played, AccessesOf(rig.port));
  EXPECT_EQ(rig.pager.words_programmed(), 1);
}

// Each access in turn is the one held up: the level it puts out still gets
// its whole hold after it, and the level before it is only longer.
TEST(PacedHolds, AnAccessHeldUpAnywhereShortensNoLevel) {
  const size_t accesses = [] {
    SlowPort rig(SIZE_MAX);
    rig.Run();
    return rig.port.events.size();
  }();
  ASSERT_GT(accesses, 150u);
  for (size_t stalled = 0; stalled < accesses; ++stalled) {
    SlowPort rig(stalled);
    rig.Run();
    SCOPED_TRACE("access " + std::to_string(stalled) + " held up");
    ExpectEveryLevelHeld(rig.steps.played, AccessesOf(rig.port));
    if (HasFailure()) break;
  }
}

// A step that moves data-in with the falling clock writes the data register
// first and the clock's last, and its low half counts from the clock's.
TEST(PacedHolds, TheClocksRegisterGoesLastAndTheHoldCountsFromIt) {
  VirtualClock clock;
  RecordingPort port;
  port.make_slow(clock, kAccessNs);
  PortCable cable(port, clock);
  const LineStep steps[] = {
      {LineStep::Kind::kHold, line::kChipSelect | line::kClock, false, kMinimumHoldNs},
      {LineStep::Kind::kHold, line::kChipSelect | line::kDataIn, false, kMinimumHoldNs},
      {LineStep::Kind::kHold, line::kChipSelect | line::kDataIn | line::kClock, false, kMinimumHoldNs},
  };
  PlayResult result;
  cable.play(steps, result);
  ASSERT_EQ(port.events.size(), 5u);  // both registers, data, clock, clock
  EXPECT_EQ(port.events[2].kind, PortEvent::Kind::kData);
  EXPECT_EQ(port.events[3], (PortEvent{PortEvent::Kind::kControl, portbits::kClockRest}));
  EXPECT_GE(port.times_ns[4] - port.returned_ns[3], kMinimumHoldNs);
  ASSERT_EQ(result.started_ns.size(), 3u);
  EXPECT_EQ(result.started_ns[1], port.returned_ns[3]) << "the step is out when the clock's write returns";
}

}  // namespace
}  // namespace t726
