// Which pin of a cable carries which line: bit-bang bits of an FTDI chip or
// line offsets of a GPIO chip. Given as "sk=0,do=1,di=2,cs=3,acc=4+5".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cable/cable.h"

namespace t726 {

struct PinMap {
  unsigned sk = 0;          // clock
  unsigned data_out = 0;    // do: the one input
  unsigned di = 0;          // data-in
  unsigned cs = 0;          // chip select
  unsigned acc[2] = {0, 0};  // the two access lines
  bool operator==(const PinMap&) const = default;
};

// FTDI bit-bang bits D0-D7 (TXD, RXD, RTS, CTS, DTR, DSR, DCD, RI).
inline constexpr PinMap kFtdiDefaultPins{0, 1, 2, 3, {4, 5}};
// A CH341A board's 25xx socket (CS D0 on pin 1, clock D3 on pin 6, data-in
// D5 on pin 5, data-out D7 on pin 2) and the access lines on D1 and D2.
inline constexpr PinMap kCh341aDefaultPins{3, 7, 5, 0, {1, 2}};
// A Raspberry Pi's header on its BCM line numbers (the SPI0 pins and two
// free lines beside them).
inline constexpr PinMap kGpioDefaultPins{11, 9, 10, 8, {24, 25}};

// Reads TEXT: each of sk, do, di, cs and acc (two pins joined by +) given
// exactly once, in any order, no pin named twice, every pin below
// `pin_limit`. False with a message in *error ("--pins: ...") otherwise,
// *map untouched. A partial map is refused rather than filled in: a pin
// left at a default the technician did not wire would drive the wrong line.
bool ParsePinMap(std::string_view text, unsigned pin_limit, PinMap* map, std::string* error);

// How a cable with a pin map names its pins in messages.
struct PinNaming {
  std::string_view one;     // before a line's pin: "GPIO line ", "FTDI D"
  std::string_view two;     // before the first access pin: "GPIO lines ", "FTDI D"
  std::string_view second;  // before the second: "", "D"
};
inline constexpr PinNaming kFtdiPinNaming{"FTDI D", "FTDI D", "D"};
inline constexpr PinNaming kGpioPinNaming{"GPIO line ", "GPIO lines ", ""};
inline constexpr PinNaming kCh341aPinNaming{"CH341A D", "CH341A D", "D"};

// A byte with each of `lines` (line:: bits) on its pin: what a cable that
// drives its pins as the bits of one byte puts out.
uint8_t PinLevels(uint8_t lines, const PinMap& pins);

// "GPIO line 9" for data-out, "GPIO lines 24 and 25" for the access lines.
std::string MappedPinText(const PinMap& map, CableLine line, const PinNaming& naming);

}  // namespace t726
