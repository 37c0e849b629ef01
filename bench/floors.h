// The least time the pager commands can take on the virtual pager: what the
// benchmarks hold their measured times against.
#pragma once

namespace t726::floors {

// Every wait of the driver lasts at least 1 us on the clock, whatever Dly20.
inline constexpr double kWaitFloorMs = 0.001;
// Waits per command without data (EWEN, EWDS, a probe): select, 11 command
// bits (data-in set-up and two per pulse), deselect.
inline constexpr int kWaitsPerCommand = 1 + 3 * 11 + 1;
// Waits per word read: a command's and 16 data bits (two per pulse).
inline constexpr int kWaitsPerRead = kWaitsPerCommand + 2 * 16;
inline constexpr double kImageReadFloorMs = 128 * kWaitsPerRead * kWaitFloorMs;
// A confirmed read: both passes.
inline constexpr double kConfirmedReadFloorMs = 2 * kImageReadFloorMs;
// The access wait before every command.
inline constexpr double kAccessWaitMs = 500;

// A write: the access wait, the backup read, 128 programming cycles and the
// verify read. The chip programs while the driver sits in its two 1 ms
// waits, so the cycle, not their sum, bounds each word.
inline double WriteFloorMs(double programming_ms) {
  const double cycle_ms = programming_ms > 2 ? programming_ms : 2;
  return kAccessWaitMs + kConfirmedReadFloorMs + 128 * cycle_ms + kConfirmedReadFloorMs;
}

}  // namespace t726::floors
