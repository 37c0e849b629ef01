// A USB cable on an FTDI chip (FT232R, FT232H, FT2232H channel A) in
// synchronous bit-bang mode, through libftdi1.
#pragma once

#include <memory>
#include <string>

#include "cable/cable.h"
#include "platform/clock.h"
#include "cable/pin_map.h"

namespace t726 {

// Bit-bang has eight pins, D0-D7.
inline constexpr unsigned kFtdiBitBangPins = 8;

// `device` is a libftdi device string ("i:0x0403:0x6001",
// "s:0x0403:0x6001:SERIAL", "d:BUS/DEV"), empty for the first FTDI device.
// nullptr with the reason in *error, worded for the technician, when the
// cable cannot be had (the factory's cable opens a new one at try_reopen()).
std::unique_ptr<Cable> OpenFtdiCable(const std::string& device, const PinMap& pins, Clock& clock,
                                     std::string* error);

// How the cable plays a sequence, for the tests and benchmarks that hold it
// to its limits.
namespace ftdi_timing {
// libftdi plays bit-bang bytes at 4 x the baud rate set: 200,000 a second.
inline constexpr int kBaudRate = 50'000;
inline constexpr uint64_t kNominalSampleNs = 5'000;
// An FT232R in bit-bang mode may play up to four times faster than that
// unless its divisor is 1; every hold is counted in samples of this length,
// so it lasts long enough even then (a half clock of 1 us is one sample of
// at least 1.25 us).
inline constexpr uint64_t kFastestSampleNs = 1'250;
// The chip's FIFOs: bytes written but not yet played, samples not yet read.
inline constexpr size_t kMostOut = 128;
inline constexpr size_t kMostUnread = 256;
}  // namespace ftdi_timing

}  // namespace t726
