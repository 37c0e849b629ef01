// Campaigns as JSON documents, once for every face: `register campaign
// status NAME --json` and `register campaigns --json` print them, the
// desk's API serves them, byte for byte the same. The keys are stable
// output.
#pragma once

#include <vector>

#include "commands/json_document.h"
#include "register/campaigns.h"

namespace t726 {

// One campaign's progress: name, when and where it was made and closed
// (null while open), its changes, the counts (pagers counted, done, to_do,
// failed, apart, percent), then the pagers to do (a page: next_after when
// there are more), failed and apart, each with its target as a list of
// "setting=value".
JsonDocument CampaignStatusJson(const CampaignStatus& status);
// `register campaigns`: each campaign with its counts, a line each.
JsonDocument CampaignListJson(const std::vector<CampaignStatus>& campaigns);

}  // namespace t726
