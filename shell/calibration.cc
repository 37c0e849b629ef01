#include "shell/calibration.h"

namespace t726 {

namespace {
constexpr uint32_t kIncrementsPerPass = 100;
constexpr uint32_t kUnitsPerTenThousand = 10000;
constexpr float kRunSeconds = 2.0f;
constexpr uint64_t kPassesPer20us = 100000;  // two seconds / 20 microseconds
}  // namespace

uint16_t Dly20FromCounts(uint32_t Dly2, uint32_t Dly1) {
  // 64-bit so that the pass count cannot wrap before it is divided.
  uint64_t passes = uint64_t{Dly2} * kUnitsPerTenThousand + Dly1;
  uint64_t unit = passes / kPassesPer20us;
  if (unit > UINT16_MAX) unit = UINT16_MAX;
  if (unit == 0) unit = 1;
  return uint16_t(unit);
}

Calibration CalibrateDly20(Screen& screen, Clock& clock, Display* display) {
  Calibration c;
  // The counter is volatile so that the optimiser keeps every increment:
  // the pass rate is what is being measured.
  volatile uint32_t a = 0;
  const uint64_t start = clock.ticks();
  screen.window(1, 1, Screen::kCols, Screen::kRows - 1);
  screen.clrscr();
  if (display) display->present(screen);
  for (;;) {
    a = 0;
    while (a < kIncrementsPerPass) a = a + 1;
    if (++c.Dly1 == kUnitsPerTenThousand) {
      c.Dly1 = 0;
      ++c.Dly2;
    }
    // Ticks are subtracted as integers before the conversion: a nanosecond
    // clock's absolute reading does not fit a float's precision.
    const uint64_t end = clock.ticks();
    const float var = float(double(end - start) / clock.ticks_per_second());
    if (var >= kRunSeconds) break;
  }
  c.Dly20 = Dly20FromCounts(c.Dly2, c.Dly1);
  return c;
}

}  // namespace t726
