// `t726prog check`: the cable check from the shell, one line per step for a
// technician or one JSON object for a script.
#pragma once

#include <string>

#include "commands/check.h"
#include "shell/options.h"

namespace t726 {

// One line per step: number, name, ok / FAILED / skipped, what was seen and,
// for a failure, the likely cause and what to do. With `json`, one object
// with "ok" and a key per step.
std::string FormatCheck(const CheckReport& report, bool json);

// The whole run in this process: opens the port as the options say (no
// calibration, no working files), runs the check and prints it on stdout;
// what stops the run (a --dir that cannot be used among it) goes to
// stderr. Exit 0 when every step is ok, 1 when one failed, 3 when the check
// could not start.
int RunCheckProcess(const ProgramOptions& options);

}  // namespace t726
