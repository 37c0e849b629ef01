// `t726prog register serve`: the desk, in the shell's face. The address to
// open goes to standard output when it listens, each request is a line on
// standard error, and Ctrl-C or SIGTERM ends it cleanly (exit status 0).
#pragma once

#include <string>

#include "shell/options.h"

namespace t726 {

// Serves until a quit signal; the exit status. What stops it from starting
// goes into `err`.
int RunServe(const ProgramOptions& options, std::string& err);

}  // namespace t726
