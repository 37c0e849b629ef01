// The least time the pager commands can take on the virtual pager: what the
// benchmarks hold their measured times against.
#pragma once

namespace t726::floors {

// Every step of the driver holds 1 us on the clock, whatever Dly20.
inline constexpr double kWaitFloorMs = 0.001;
// Steps per command without data (EWEN, EWDS, a probe): select with the
// start bit, 11 pulses of two halves (each low half carrying the next bit),
// deselect.
inline constexpr int kWaitsPerCommand = 1 + 2 * 11 + 1;
// Steps per word read: a command's and 16 data pulses.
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
