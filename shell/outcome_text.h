// The shell's words for a command's outcome: each result's line on stderr,
// one switch per question, so a new result is one case here.
#pragma once

#include <string>

#include "commands/outcome.h"
#include "commands/outcome_class.h"

namespace t726 {

// Why a read of the pager was not taken, and what to do.
std::string ReadFailure(const CommandOutcome& o);
// What a write refuses in an image before it looks at the port, or empty.
std::string RefusalText(const CommandOutcome& o);
// Why a write of `file` stopped, and where that leaves the pager.
std::string WriteFailure(const CommandOutcome& o, const std::string& file);
// Where a write's outcome leaves the pager, for the line after a signal.
std::string PagerStateAfterWrite(const CommandOutcome& o);

}  // namespace t726
