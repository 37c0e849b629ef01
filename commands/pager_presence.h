// Whether a pager is on the cable, for a face that waits for pagers to be
// put on and taken off (station): one access window, the dummy 0 of a READ
// at both ends of the image, nothing read or written.
#pragma once

#include <string>

#include "commands/outcome.h"

namespace t726 {

struct Presence {
  bool answers = false;
  // Why the port cannot be had (or went away during the look), empty when
  // it could be looked at.
  std::string port_problem;
};

// Lowers the access lines once, waits the pager's hand-over and probes the
// chip; the lines are high again when it returns.
Presence LookForPager(const CommandContext& ctx);

}  // namespace t726
