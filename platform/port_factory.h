// Chooses and opens the port back-end named on the command line.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/port.h"

namespace t726 {

struct PortOptions {
  enum class Kind { kPpdev, kDirectIo, kVirtual };
  Kind kind = Kind::kPpdev;
  std::string device = "/dev/parport0";  // --port
  unsigned io_address = 0x378;           // --io
  std::string virtual_file;              // --virtual (absolute path)
  std::string virtual_fault;             // --virtual-fault
  std::string trace_file;                // --trace (absolute path), empty for none
};

// Never returns null: a port that cannot be had comes back as an
// UnavailablePort whose reason the commands show. A fatal misuse (an unknown
// fault kind, a virtual pager file of the wrong size) is reported in
// *fatal_error instead, and the program stops with that message before the
// editor starts.
std::unique_ptr<PortRegisters> OpenPort(const PortOptions& options, Clock& clock,
                                        std::string* fatal_error);

}  // namespace t726
