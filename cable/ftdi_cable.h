// A USB cable on an FTDI chip (FT232R, FT232H, FT2232H channel A) in
// synchronous bit-bang mode, through libftdi1.
#pragma once

#include <memory>
#include <string>

#include "cable/cable.h"
#include "platform/clock.h"
#include "cable/ftdi_schedule.h"
#include "cable/pin_map.h"

namespace t726 {

// Bit-bang has eight pins, D0-D7.
inline constexpr unsigned kFtdiBitBangPins = 8;

// `device` names the chip in any form of cable/usb_names.h ("d:BUS/DEV",
// "2", "i:0x0403:0x6001", "s:0x0403:0x6001:SERIAL"), empty for the first.
// nullptr with the reason in *error, worded for the technician, when the
// cable cannot be had (the factory's cable opens a new one at try_reopen()).
std::unique_ptr<Cable> OpenFtdiCable(const std::string& device, const PinMap& pins, Clock& clock,
                                     std::string* error);

}  // namespace t726
