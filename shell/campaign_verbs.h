// The register's verbs for campaigns: campaign new, status and close, and
// campaigns. Each prints into `out` and `err` and returns the exit status,
// as the other register verbs do; `terminal` (standard output is one)
// draws the progress as a bar.
#pragma once

#include <string>

#include "platform/files.h"
#include "register/campaigns.h"
#include "register/register.h"
#include "shell/options.h"

namespace t726 {

bool IsCampaignVerb(const std::string& verb);
// Whether the verb's words change the register (new, close): it is then
// opened for writing.
bool CampaignVerbChanges(const ProgramOptions& options);
int RunCampaignVerb(const ProgramOptions& options, Register& reg, Files& files, bool terminal, std::string& out,
                    std::string& err);

// "[##########..........]  50 %  1 of 2 done, 1 to do, 0 failed; 1 apart"
// on a terminal; without one, the same after "progress:" and no bar.
std::string CampaignProgressLine(const CampaignStatus& status, bool terminal);

}  // namespace t726
