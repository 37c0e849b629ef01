// Chooses and opens the cable named on the command line.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cable/cable.h"
#include "platform/clock.h"
#include "cable/pin_map.h"

namespace t726 {

struct PortOptions {
  enum class Kind { kPpdev, kDirectIo, kVirtual, kFtdi, kGpio };
  Kind kind = Kind::kPpdev;
  std::string device = "/dev/parport0";  // --port, --cable parport[:DEVICE]
  unsigned io_address = 0x378;           // --io, --cable io[:ADDRESS]
  std::string virtual_file;              // --virtual, --cable virtual:FILE (absolute path)
  bool virtual_cradle = false;           // station: pagers come and go in virtual_file
  std::string virtual_fault;             // --virtual-fault
  std::string ftdi_device;               // --cable ftdi[:DEVICE], empty for the first one
  std::string gpio_chip;                 // --cable gpio:CHIP
  std::optional<PinMap> pins;            // --pins; the cable's default wiring without
  std::string trace_file;                // --trace (absolute path), empty for none
};

// Never returns null: a cable that cannot be had comes back as one whose
// unavailable_reason() the commands show, and which tries again at
// try_reopen() (also after it was lost mid-command). A fatal misuse (an
// unknown fault kind, a virtual pager file of the wrong size) is reported in
// *fatal_error instead, and the program stops with that message before the
// editor starts.
std::unique_ptr<Cable> OpenCable(const PortOptions& options, Clock& clock, std::string* fatal_error);

}  // namespace t726
