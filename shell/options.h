// The command line: where to work and which port back-end to use.
#pragma once

#include <string>
#include <vector>

#include "platform/port_factory.h"

namespace t726 {

struct ProgramOptions {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string error;  // kUsageError: what was wrong
  std::string dir;    // empty: the current directory
  PortOptions port;
};

// `args` without the program name. Paths (--virtual, --trace, --port) are
// made absolute against `start_dir`, so they keep their meaning after the
// change to --dir.
ProgramOptions ParseOptions(const std::vector<std::string>& args, const std::string& start_dir);

// Every option on one line, then the four files of the working directory.
std::string Usage();

}  // namespace t726
