#include "commands/campaign_json.h"

#include "commands/register_json.h"
#include "register/fleet.h"

namespace t726 {
namespace {

Json OrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json TargetJson(const std::string& target) {
  Json lines = Json::array();
  size_t at = 0;
  while (at < target.size()) {
    size_t end = target.find('\n', at);
    if (end == std::string::npos) end = target.size();
    if (end > at) lines.push_back(target.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// What every listing of a campaign says of it.
Json CampaignJson(const CampaignStatus& s) {
  const Campaign& c = s.campaign;
  Json changes = Json::array();
  for (const CampaignChange& ch : c.changes)
    changes.push_back({{"kind", ch.kind}, {"what", ch.what}, {"value", OrNull(ch.value)}});
  return {{"name", c.name},
          {"made_at", JsonTime(c.made_at)},
          {"station", c.station},
          {"closed_at", JsonTime(c.closed_at)},
          {"closed_station", c.closed() ? Json(c.closed_station) : Json()},
          {"changes", changes},
          {"pagers", s.counted()},
          {"done", s.done},
          {"to_do", s.to_do},
          {"failed", s.failed},
          {"apart", s.apart},
          {"percent", s.percent()}};
}

Json PagerJson(const CampaignPager& p) {
  Json j = {{"serial", p.serial}, {"holder", OrNull(p.holder)}, {"unit", OrNull(p.unit)},
            {"target", TargetJson(p.target)}};
  if (p.status == kCampaignFailed) {
    j["result"] = p.result;
    j["at"] = JsonTime(p.at);
    j["station"] = p.station;
  }
  j["last_seen"] = JsonTime(p.last_seen);
  j["last_station"] = OrNull(p.last_station);
  j["writing_station"] = OrNull(p.writing_station);
  j["writing_since"] = JsonTime(p.writing_since);
  return j;
}

Json ApartJson(const CampaignPager& p) {
  return {{"serial", p.serial},
          {"state", p.state == ServiceState::kNone ? Json() : Json(ServiceStateText(p.state))},
          {"holder", OrNull(p.holder)},
          {"unit", OrNull(p.unit)},
          {"last_seen", JsonTime(p.last_seen)},
          {"last_station", OrNull(p.last_station)}};
}

}  // namespace

JsonDocument CampaignStatusJson(const CampaignStatus& s) {
  JsonDocument d{CampaignJson(s), JsonDocument::Rows::kMember, "to_do_pagers"};
  Json to_do = Json::array(), failed = Json::array(), apart = Json::array();
  for (const CampaignPager& p : s.to_do_pagers) to_do.push_back(PagerJson(p));
  for (const CampaignPager& p : s.failed_pagers) failed.push_back(PagerJson(p));
  for (const CampaignPager& p : s.apart_pagers) apart.push_back(ApartJson(p));
  d.value["to_do_pagers"] = to_do;
  d.value["next_after"] = OrNull(s.next_after);
  d.value["failed_pagers"] = failed;
  d.value["apart_pagers"] = apart;
  return d;
}

JsonDocument CampaignListJson(const std::vector<CampaignStatus>& campaigns) {
  JsonDocument d{Json::array(), JsonDocument::Rows::kTop, {}};
  for (const CampaignStatus& s : campaigns) d.value.push_back(CampaignJson(s));
  return d;
}

}  // namespace t726
