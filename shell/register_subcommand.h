// `t726prog register VERB ...`: the fleet register asked and kept from the
// shell (list, who, history, export, duplicates, import, check, free,
// config). Like the file subcommands it prints into `out` and `err` and
// returns the exit status.
#pragma once

#include <string>

#include "platform/files.h"
#include "register/register.h"
#include "shell/options.h"

namespace t726 {

// Where the command line says the register is, and under which station's
// name (--register, --no-register, --station, --dir).
RegisterOptions RegisterOptionsFor(const ProgramOptions& options, bool create);

int RunRegisterSubcommand(const ProgramOptions& options, Files& files, std::string& out, std::string& err);

}  // namespace t726
