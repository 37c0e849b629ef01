// The identity given by setting on the command line of write, station and
// the editor: serial_number=NNNNNNNN, serial_number=next:FIRST-LAST[/STEP] (handed
// out by the register, lowest free first, to a chip that has no serial of
// its own) and frequency_mhz=NNN.NNNN. Elsewhere these settings are the
// pager's own and read-only; here they say what the pager is to be.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "register/number_range.h"

namespace t726 {

struct GivenIdentity {
  std::string serial;
  std::optional<NumberRange> serial_range;  // serials of eight digits
  std::string frequency;
  bool any() const { return !serial.empty() || serial_range || !frequency.empty(); }
};

// NAME=VALUE for serial_number or frequency_mhz into `given`. kNotGiven for
// any other NAME; kBad with *error for a value that cannot be given, or a
// setting given twice.
enum class GivenSetting { kNotGiven, kGiven, kBad };
GivenSetting ParseGivenIdentity(std::string_view text, GivenIdentity& given, std::string* error);

}  // namespace t726
