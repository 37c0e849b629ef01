// A register question a page at a time, as every face pages it: the shell's
// `register who --limit/--after` and the desk's capcode page and API give
// the same page from the same code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "register/campaigns.h"
#include "register/fleet.h"
#include "register/queries.h"
#include "register/register.h"

namespace t726 {

// The pagers a page of `who` shows unless asked for another number.
inline constexpr size_t kWhoPage = 100;

struct WhoAnswer {
  // This page's pagers that hold the capcode, then the writes that have it
  // reserved and the pagers that lost it.
  std::vector<CapcodeHolder> holders;
  size_t pagers = 0;  // how many pagers hold it, all pages together
  std::string more;   // the serial the next page starts after; empty when none follows
  std::string group;  // the name of the group the capcode is; empty when it has none
};

// The holders of `capcode` after pager `after` (empty: from the first), at
// most `limit` pagers (0: kWhoPage).
RegisterOutcome WhoPage(Register& reg, uint32_t capcode, const std::string& after, size_t limit, WhoAnswer& out);

// The pagers to do a page of a campaign's status shows unless asked for
// another number.
inline constexpr size_t kCampaignPage = 100;

// Campaign `name`'s status with the pagers to do after pager `after`
// (empty: from the first), at most `limit` of them (0: kCampaignPage).
RegisterOutcome CampaignStatusPage(Register& reg, const std::string& name, const std::string& after, size_t limit,
                                   CampaignStatus& out);

}  // namespace t726
