// Every kind of cable the program drives, one row each: the name --cable
// takes, how it reads what follows the colon, which pins --pins may name,
// how a pin is named in messages, how it is opened and what completion
// offers. A new cable is a row here and the file that plays it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cable/cable.h"
#include "cable/pin_map.h"
#include "cable/port_factory.h"
#include "platform/clock.h"

namespace t726 {

struct CableKind {
  std::string_view name;      // before the colon of --cable
  std::string_view synopsis;  // "parport[:DEVICE]", for the help and usage errors
  // Fills `port` from what followed the colon (null: nothing did, the
  // cable's default); empty, or what is wrong, for a usage error.
  std::string (*parse)(const std::string* where, const std::string& start_dir, PortOptions& port);
  // --pins names pins below this; 0: the wiring is fixed, --pins is refused.
  unsigned pin_limit;
  PinMap default_pins;  // the wiring without --pins
  // The pin or pins that carry `line` on this cable wired as `pins`:
  // "pin 10", "FTDI D1", "GPIO lines 24 and 25".
  std::string (*pin_text)(const PinMap& pins, CableLine line);
  // The cable itself; nullptr with *reason (it cannot be had, the commands
  // say so and try again) or *fatal_error (a misuse that stops the program).
  std::unique_ptr<Cable> (*open)(const PortOptions& options, Clock& clock, std::string* reason,
                                 std::string* fatal_error);
  // What the shell completion offers for --cable: the name alone where the
  // place may be left out, NAME: before a place.
  std::string_view completion;
  // Beyond pin_limit: empty when the cable can be wired as `pins`,
  // otherwise why not, for a usage error; null when every pin will do.
  std::string (*pins_refused)(const PinMap& pins) = nullptr;
  // --pins read the cable's own way (a board whose SPI pins cannot move);
  // null for ParsePinMap() below pin_limit.
  bool (*parse_pins)(std::string_view text, PinMap* map, std::string* error) = nullptr;
};

std::span<const CableKind> CableKinds();
// Null for a name no row has.
const CableKind* FindCableKind(std::string_view name);
// The row a program without --cable uses: the parallel port through ppdev.
const CableKind& DefaultCableKind();
// The virtual pager's row: --virtual and --virtual-fault are about it.
bool IsVirtualPager(const PortOptions& options);
// The wiring in use: --pins, or the cable's default.
PinMap PinsInUse(const PortOptions& options);

// "a, b or c" over the rows: their synopses, or the names of those that
// take --pins.
std::string CableSynopses();
std::string PinMappedCables();

// Only 0x-prefixed hex or plain decimal: a leading zero is not octal here,
// so "0888" is not silently misread. The port spans three addresses.
bool ParseIoAddress(const std::string& text, unsigned* out);

}  // namespace t726
