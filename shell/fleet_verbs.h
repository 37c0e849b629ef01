// The register's verbs for the fleet as its operator keeps it: holders,
// named groups, a pager's state and the capcodes it keeps quarantined.
// Each prints into `out` and `err` and returns the exit status, as the
// other register verbs do.
#pragma once

#include <string>

#include "platform/files.h"
#include "register/register.h"
#include "shell/options.h"

namespace t726 {

// holder, holders, group, groups, state, release, quarantined, plan.
bool IsFleetVerb(const std::string& verb);
int RunFleetVerb(const ProgramOptions& options, Register& reg, Files& files, std::string& out, std::string& err);

// "  holder \"Registrar on call\", unit \"Cardiology\"" for a pager with a
// holder, "" without: what list, who and history add to a pager's line.
std::string HolderWords(const std::string& name, const std::string& unit);
// "pager 87654321 (Registrar on call, Cardiology)": the pager as a face's
// summary line names it, escaped for the terminal.
std::string ShownPager(const std::string& serial, const std::string& name, const std::string& unit);

}  // namespace t726
