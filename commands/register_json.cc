#include "commands/register_json.h"

#include <optional>

#include "commands/backup.h"
#include "register/fleet.h"
#include "image/setting_diff.h"

namespace t726 {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
  }
  return out;
}

}  // namespace

std::string SlotName(int slot) { return "capcode" + std::to_string(slot); }

Json JsonTime(std::time_t when) { return when ? Json(IsoTime(when)) : Json(); }

Json PagerSummaryJson(const PagerSummary& s) {
  const PagerRecord& p = s.pager;
  Json capcodes = Json::array();
  if (p.has_capcodes)
    for (uint32_t c : p.capcodes) capcodes.push_back(c);
  Json last_event;
  if (!s.last_command.empty())
    last_event = {{"command", s.last_command}, {"result", s.last_result}, {"time", JsonTime(s.last_at)}};
  return {{"serial", p.serial},
          {"state", PagerStateText(p.state)},
          {"capcodes", capcodes},
          {"frequency_mhz", JsonNumberOrNull(p.frequency)},
          {"first_seen", JsonTime(p.first_seen)},
          {"last_seen", JsonTime(p.last_seen)},
          {"station", p.station},
          {"holder", p.holder.empty() ? Json() : Json(p.holder)},
          {"unit", p.holder.empty() ? Json() : Json(p.unit)},
          {"service_state", p.service == ServiceState::kNone ? Json() : Json(ServiceStateText(p.service))},
          {"last_event", last_event}};
}

JsonDocument PagerListJson(const std::vector<PagerSummary>& pagers) {
  JsonDocument d{Json::array(), JsonDocument::Rows::kTop, {}};
  for (const PagerSummary& s : pagers) d.value.push_back(PagerSummaryJson(s));
  return d;
}

Json CapcodeHolderJson(const CapcodeHolder& h) {
  Json o = {{"serial", h.serial},
            {"slot", SlotName(h.slot)},
            {"how", HolderHowText(h.how)},
            {"state", PagerStateText(h.state)},
            {"time", JsonTime(h.at)}};
  if (h.how == CapcodeHolder::kLost) {
    o["taken_by"] = h.taken_by;
  } else {
    o["station"] = h.station;
  }
  if (h.how == CapcodeHolder::kHolds) {
    o["holder"] = h.holder.empty() ? Json() : Json(h.holder);
    o["unit"] = h.holder.empty() ? Json() : Json(h.unit);
  }
  return o;
}

JsonDocument CapcodeHoldersJson(uint32_t capcode, size_t pagers, const std::vector<CapcodeHolder>& holders,
                                const std::string& next_after, const std::string& group) {
  Json list = Json::array();
  for (const CapcodeHolder& h : holders) list.push_back(CapcodeHolderJson(h));
  JsonDocument d{{{"capcode", capcode}, {"group", group.empty() ? Json() : Json(group)}, {"count", pagers},
                  {"pagers", list}},
                 JsonDocument::Rows::kNone,
                 {}};
  if (!next_after.empty()) d.value["next_after"] = next_after;
  return d;
}

std::vector<std::vector<std::string>> HistoryChanges(const std::vector<HistoryEvent>& events) {
  // Each image is compared with the one the pager held just before it,
  // whichever event left that one.
  std::optional<Image> last;
  auto changes = [&last](const std::optional<Image>& next) {
    std::string lines;
    if (!next) return lines;
    if (last && last->data != next->data) lines = DiffSettings(*last, *next);
    last = next;
    return lines;
  };
  std::vector<std::vector<std::string>> out;
  out.reserve(events.size());
  for (const HistoryEvent& e : events) {
    std::string changed = changes(e.before);
    changed += changes(e.image);
    out.push_back(Lines(changed));
  }
  return out;
}

Json HistoryEventJson(const HistoryEvent& e, const std::vector<std::string>& changes) {
  return {{"time", JsonTime(e.at)},
          {"station", e.station},
          {"command", e.command},
          {"result", e.result},
          // A write that never told its end has no exit status: null, never a success.
          {"exit_status", e.never_ended() ? Json() : Json(e.exit_status)},
          {"serial_before", e.serial_before},
          {"serial_after", e.serial_after},
          {"write", e.write_state.empty() ? Json() : Json(e.write_state)},
          {"changes", changes}};
}

JsonDocument PagerHistoryJson(const std::string& serial, const std::vector<HistoryEvent>& events) {
  const std::vector<std::vector<std::string>> changes = HistoryChanges(events);
  Json list = Json::array();
  for (size_t i = 0; i < events.size(); ++i) list.push_back(HistoryEventJson(events[i], changes[i]));
  return {{{"serial", serial}, {"events", list}}, JsonDocument::Rows::kMember, "events"};
}

JsonDocument DuplicatesJson(const std::vector<DuplicateCapcode>& duplicates,
                            const std::vector<DuplicateSerial>& serials) {
  JsonDocument d{Json::array(), JsonDocument::Rows::kNone, {}};
  for (const DuplicateCapcode& dup : duplicates) {
    Json pagers = Json::array();
    for (const auto& [serial, slot] : dup.holders) pagers.push_back({{"serial", serial}, {"slot", SlotName(slot)}});
    d.value.push_back({{"capcode", dup.capcode}, {"pagers", pagers}});
  }
  for (const DuplicateSerial& dup : serials) d.value.push_back({{"serial", dup.serial}, {"chips", dup.evidence}});
  return d;
}

JsonDocument FreeCapcodesJson(const std::vector<uint32_t>& free) {
  JsonDocument d{Json::array(), JsonDocument::Rows::kNone, {}};
  for (uint32_t c : free) d.value.push_back(c);
  return d;
}

JsonDocument RegisterCheckJson(const std::string& location, const std::vector<std::string>& problems) {
  return {{{"register", location}, {"ok", problems.empty()}, {"problems", problems}}, JsonDocument::Rows::kNone, {}};
}

JsonDocument RegisterConfigJson(const std::vector<int>& individual_slots) {
  Json slots = Json::array();
  for (int s : individual_slots) slots.push_back(SlotName(s));
  return {{{"individual", slots}}, JsonDocument::Rows::kNone, {}};
}

}  // namespace t726
