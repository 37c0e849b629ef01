// Chooses and opens the cable named on the command line.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cable/cable.h"
#include "platform/clock.h"
#include "cable/pin_map.h"

namespace t726 {

struct CableKind;  // cable/cable_kinds.h: a row per kind of cable
const CableKind& DefaultCableKind();

struct PortOptions {
  const CableKind* kind = &DefaultCableKind();  // --cable KIND, --port, --io, --virtual
  // Where the cable is, as its kind reads the part after the colon: the
  // ppdev port (--port), the virtual pager's file (--virtual; absolute,
  // empty for one in memory), the FTDI device string (empty for the first
  // one), the GPIO chip.
  std::string device = "/dev/parport0";
  unsigned io_address = 0x378;     // --io, --cable io[:ADDRESS]
  bool virtual_cradle = false;     // station: pagers come and go in the virtual pager's file
  std::string virtual_fault;       // --virtual-fault
  std::optional<PinMap> pins;      // --pins; the cable's default wiring without
  std::string trace_file;          // --trace (absolute path), empty for none
};

// Never returns null: a cable that cannot be had comes back as one whose
// unavailable_reason() the commands show, and which tries again at
// try_reopen() (also after it was lost mid-command). A fatal misuse (an
// unknown fault kind, a virtual pager file of the wrong size) is reported in
// *fatal_error instead, and the program stops with that message before the
// editor starts.
std::unique_ptr<Cable> OpenCable(const PortOptions& options, Clock& clock, std::string* fatal_error);

}  // namespace t726
