#include "shell/calibration.h"

#include <gtest/gtest.h>

namespace t726 {
namespace {

TEST(Dly20FromCounts, PassesPerTwentyMicrosecondsAtLeastOneNeverWrapped) {
  struct Case {
    uint32_t Dly2, Dly1;
    uint16_t want;
  } cases[] = {
      {25, 0, 2},            // 250000 passes in two seconds
      {98, 9999, 9},         // 989999: truncated, not rounded
      {0, 0, 1},             // a dead-slow machine still gets a unit of 1
      {9, 9999, 1},          // 99999 passes: just short of 1
      {10, 0, 1},
      {654, 0, 65},
      {655359, 9999, 65535}, // the largest count that fits
      {655360, 0, 65535},    // clamped where 16 bits would wrap to 0
      {0xFFFFFFFF, 9999, 65535},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Dly20FromCounts(c.Dly2, c.Dly1), c.want) << c.Dly2 << "/" << c.Dly1;
}

// A clock that ticks once per reading at the PC's 18.2 ticks per second.
class TickPerReadClock : public VirtualClock {
 public:
  uint64_t ticks() override { return ++ticks_; }
  double ticks_per_second() const override { return 18.2; }
  uint64_t ticks_ = 1000;
};

class RecordingDisplay : public Display {
 public:
  void present(const Screen& s) override {
    ++presents;
    row1 = s.row_text(1);
  }
  int presents = 0;
  std::string row1;
};

TEST(CalibrateDly20, StopsAtFirstReadingTwoSecondsOnAndBlanksRowsOneToTwentyFour) {
  Screen screen;
  screen.cputs("old title");
  screen.gotoxy(1, 25);
  screen.cputs("status row");
  RecordingDisplay display;
  TickPerReadClock clock;
  Calibration c = CalibrateDly20(screen, clock, &display);
  // 36 ticks are 1.978 s, 37 are 2.033 s: the 37th reading after the start ends it.
  EXPECT_EQ(c.Dly1, 37u);
  EXPECT_EQ(c.Dly2, 0u);
  EXPECT_EQ(c.Dly20, 1);
  EXPECT_EQ(display.presents, 1);
  EXPECT_EQ(display.row1, std::string(80, ' ')) << "the blank screen is shown while counting";
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(screen.row_text(row), std::string(80, ' ')) << row;
  EXPECT_EQ(screen.row_text(25).substr(0, 10), "status row");
}

TEST(CalibrateDly20, CarriesUnitsIntoTenThousandsOnANanosecondClock) {
  Screen screen;
  // 80 us per reading: 25000 readings make two seconds.
  VirtualClock clock(80000);
  Calibration c = CalibrateDly20(screen, clock, nullptr);
  EXPECT_EQ(c.Dly2 * 10000 + c.Dly1, 25000u);
  EXPECT_EQ(c.Dly2, 2u);
  EXPECT_EQ(c.Dly1, 5000u);
  EXPECT_EQ(c.Dly20, 1);
}

}  // namespace
}  // namespace t726
