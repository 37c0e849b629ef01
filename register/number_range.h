// A range of numbers as the technician writes it, "FIRST-LAST", or
// "FIRST-LAST/STEP" where numbers are handed out from it (FIRST, FIRST+STEP,
// ... up to LAST). One parser and one set of bounds per kind of number, for
// every place that takes a range or one number of that kind: next: of a
// capcode or a serial, `register free`, `who`, import, the plan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/layout.h"

namespace t726 {

// What a number of one kind may be.
struct NumberBounds {
  uint32_t min = 0, max = 0;
  // Exactly this many digits (a serial's eight, leading zeros kept); 0:
  // any number of digits up to max's.
  int digits = 0;
  // For the messages: "a capcode", "two capcodes", a range as an example.
  const char* one = "";
  const char* two = "";
  const char* example = "";
};

inline constexpr NumberBounds kCapcodeBounds{kCapcodeMin, kCapcodeMax, 0, "a capcode", "two capcodes",
                                             "1000000-1000999"};
// What a capcode slot of a chip can hold, read back and logged: 21 bits,
// the read-only and unused slots' 0 included. Only for values a pager
// gave; a capcode the technician gives is kCapcodeBounds.
inline constexpr NumberBounds kSlotValueBounds{0, kCapcodeMax, 0, "a capcode slot's value",
                                               "two capcode slots' values", "0-2097151"};
inline constexpr NumberBounds kSerialBounds{0, 99999999, 8, "a serial of eight digits", "two serials of eight digits",
                                            "10000000-10000999"};

struct NumberRange {
  uint32_t first = 0, last = 0;
  uint32_t step = 1;
  // On the range: between FIRST and LAST, and FIRST plus a whole number of
  // steps.
  bool holds(uint32_t n) const { return n >= first && n <= last && (n - first) % step == 0; }
  bool operator==(const NumberRange&) const = default;
};

// Empty when `text` is a number within `bounds` (into `out`); otherwise
// why not, in words any face can show after the name of what it is
// ("needs a capcode from 8 to 2097151, not \"7\"").
std::string ParseBoundedNumber(std::string_view text, const NumberBounds& bounds, uint32_t& out);

// Empty when `text` is FIRST-LAST (or, with `step_allowed`, FIRST-LAST/STEP)
// within `bounds`, FIRST no greater than LAST and STEP at least 1;
// otherwise why not ("needs FIRST-LAST or FIRST-LAST/STEP, two capcodes
// from 8 to 2097151 such as 1000000-1000999, not \"x\"").
std::string ParseRange(std::string_view text, const NumberBounds& bounds, NumberRange& out, bool step_allowed = true);

// "1000000-1000999", or "1000000-1000999/8": the range as it is written;
// numbers of `bounds.digits` digits keep their leading zeros.
std::string RangeText(const NumberRange& range, const NumberBounds& bounds = kCapcodeBounds);

// The number as `bounds` writes it: "00012345" for a serial.
std::string BoundedNumberText(uint32_t n, const NumberBounds& bounds);

}  // namespace t726
