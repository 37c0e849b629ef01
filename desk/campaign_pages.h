// Campaigns: each one, open or closed, with its progress bar and counts;
// a campaign's changes, the pagers still to do (a page of them, with
// holder, unit and where and when each was last seen), those that failed
// and those apart.
#pragma once

#include <cstddef>

#include "desk/desk_call.h"
#include "desk/html.h"
#include "register/campaigns.h"

namespace t726 {

Answer CampaignsPage(DeskCall& call);
Answer CampaignPage(DeskCall& call);  // parts: the campaign's name; after=SERIAL, limit=N

// The page of pagers to do that the call asks for (after=, limit=); false
// with *why for a value that cannot be used.
bool CampaignPageParams(const DeskCall& call, Page& page, std::string* why);

// The bar of a campaign's progress, drawn by the stylesheet alone (done,
// then failed, out of the pagers it counts), with its figures as text.
void ProgressBar(Html& h, const CampaignStatus& s);
// A link to the campaign's page.
void CampaignLink(Html& h, const std::string& name);

}  // namespace t726
