// Calibration of the cable driver's busy-wait unit: how many passes of a
// fixed counting loop this machine makes per 20 microseconds.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "terminal/display.h"
#include "terminal/screen.h"

namespace t726 {

struct Calibration {
  uint32_t Dly1 = 0;  // passes, units part (0-9999)
  uint32_t Dly2 = 0;  // passes, ten-thousands part
  uint16_t Dly20 = 1;
};

// Passes in two seconds / 100000, at least 1; a count too large for 16 bits
// gives 65535 rather than wrapping to a tiny unit.
uint16_t Dly20FromCounts(uint32_t Dly2, uint32_t Dly1);

// Blanks screen rows 1-24 (shown on `display` when there is one), then
// counts passes until two seconds have gone by on `clock`.
Calibration CalibrateDly20(Screen& screen, Clock& clock, Display* display);

}  // namespace t726
