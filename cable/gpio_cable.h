// A cable on GPIO lines (a Raspberry Pi's header) through the kernel's GPIO
// character device: the lines are requested together, data-out as an input
// with pull-up bias (a missing pager then reads high, not stuck low), and
// the outputs are set as a group in one call per step.
#pragma once

#include <memory>
#include <string>

#include "cable/cable.h"
#include "platform/clock.h"
#include "cable/gpio_kernel.h"
#include "cable/pin_map.h"

namespace t726 {

// The consumer name the lines are requested under, shown by gpioinfo.
inline constexpr char kGpioConsumer[] = "t726prog";

// A bound on the line offsets --pins may name; the chip's own count is
// checked when it is opened.
inline constexpr unsigned kGpioLineLimit = 65536;

// nullptr with the reason in *error, worded for the technician, when the
// chip or its lines cannot be had. The lines are released when the cable goes.
std::unique_ptr<Cable> OpenGpioCable(const std::string& chip, const PinMap& pins, Clock& clock,
                                     GpioKernel& kernel, std::string* error);

}  // namespace t726
