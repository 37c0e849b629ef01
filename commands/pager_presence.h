// Whether a pager is on the cable, for a face that waits for pagers to be
// put on and taken off (station): one access window, the dummy 0 of a READ
// at both ends of the image, nothing read or written.
#pragma once

#include <optional>
#include <string>

#include "commands/outcome.h"

namespace t726 {

struct Presence {
  bool answers = false;
  // With `read_words`: what an answering pager holds (two passes that
  // agreed), or empty when they did not.
  std::optional<Words> words;
  // Why the port cannot be had (or went away during the look), empty when
  // it could be looked at.
  std::string port_problem;
};

// Lowers the access lines once, waits the pager's hand-over and probes the
// chip; with `read_words`, a pager that answers is read (a confirmed read,
// nothing written), so that a face can tell one pager from the next. The
// lines are high again when it returns.
Presence LookForPager(const CommandContext& ctx, bool read_words = false);

}  // namespace t726
