#include "commands/fleet_json.h"

#include "commands/register_json.h"

namespace t726 {
namespace {

Json State(ServiceState s) { return s == ServiceState::kNone ? Json() : Json(ServiceStateText(s)); }

}  // namespace

JsonDocument HoldersJson(const std::vector<HolderRow>& holders) {
  JsonDocument d{Json::array(), JsonDocument::Rows::kTop, {}};
  for (const HolderRow& h : holders) {
    Json capcodes = Json::array();
    if (h.has_capcodes)
      for (uint32_t c : h.capcodes) capcodes.push_back(c);
    d.value.push_back({{"serial", h.serial},
                       {"holder", h.name},
                       {"unit", h.unit},
                       {"state", State(h.service)},
                       {"capcodes", capcodes},
                       {"since", JsonTime(h.since)}});
  }
  return d;
}

JsonDocument GroupsJson(const std::vector<GroupRow>& groups) {
  JsonDocument d{Json::array(), JsonDocument::Rows::kTop, {}};
  for (const GroupRow& g : groups) {
    Json pagers = Json::array();
    for (const auto& [serial, slot] : g.carriers) pagers.push_back({{"serial", serial}, {"slot", SlotName(slot)}});
    d.value.push_back({{"capcode", g.capcode}, {"name", g.name}, {"named_at", JsonTime(g.named_at)}, {"pagers", pagers}});
  }
  return d;
}

JsonDocument QuarantinedJson(const std::vector<QuarantinedCapcode>& capcodes) {
  JsonDocument d{Json::array(), JsonDocument::Rows::kTop, {}};
  for (const QuarantinedCapcode& q : capcodes) {
    d.value.push_back({{"capcode", q.capcode},
                       {"slot", SlotName(q.slot)},
                       {"serial", q.serial},
                       {"state", State(q.state)},
                       {"since", JsonTime(q.since)},
                       {"station", q.station}});
  }
  return d;
}

}  // namespace t726
