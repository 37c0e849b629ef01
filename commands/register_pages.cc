#include "commands/register_pages.h"

namespace t726 {

RegisterOutcome WhoPage(Register& reg, uint32_t capcode, const std::string& after, size_t limit, WhoAnswer& out) {
  out = {};
  if (limit == 0) limit = kWhoPage;
  Page page;
  page.after = after;
  page.limit = limit + 1;  // one more tells whether another page follows
  std::vector<CapcodeHolder>& holders = out.holders;
  if (RegisterOutcome got = WhoHolds(reg, capcode, holders, page, &out.pagers); !got.ok()) return got;
  size_t shown = 0;
  std::string last;
  for (size_t i = 0; i < holders.size(); ++i) {
    const CapcodeHolder& h = holders[i];
    if (h.how != CapcodeHolder::kHolds || h.serial == last) continue;
    if (shown == limit) {
      out.more = last;
      // The extra pager's rows go; the reservation and losses after them stay.
      size_t end = i;
      while (end < holders.size() && holders[end].how == CapcodeHolder::kHolds) ++end;
      holders.erase(holders.begin() + std::ptrdiff_t(i), holders.begin() + std::ptrdiff_t(end));
      break;
    }
    ++shown;
    last = h.serial;
  }
  GroupRow group;
  if (FindGroup(reg, capcode, group).ok()) out.group = group.name;
  RegisterOutcome ok;
  ok.location = reg.location;
  return ok;
}

RegisterOutcome CampaignStatusPage(Register& reg, const std::string& name, const std::string& after, size_t limit,
                                   CampaignStatus& out) {
  return CampaignStatusOf(reg, name, {limit ? limit : kCampaignPage, after}, out);
}

}  // namespace t726
