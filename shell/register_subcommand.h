// `t726prog register VERB ...`: the fleet register asked and kept from the
// shell (list, who, history, export, duplicates, import, check, free,
// config). Like the file subcommands it prints into `out` and `err` and
// returns the exit status.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"
#include "register/register.h"
#include "shell/options.h"

namespace t726 {

// Where the command line says the register is, and under which station's
// name (--register, --no-register, --station, --dir).
RegisterOptions RegisterOptionsFor(const ProgramOptions& options, bool create);

// `sink`, when given, takes standard output in pieces as a listing is read
// (false: it could not be written, and the listing stops); what is left
// stays in `out`.
int RunRegisterSubcommand(const ProgramOptions& options, Files& files, std::string& out, std::string& err,
                          const std::function<bool(const std::string&)>& sink = {});

}  // namespace t726
