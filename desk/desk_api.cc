/*
 * Answers the desk's requests with JSON. A handler checks its parameters, queries the register,
 * builds a JsonDocument and passes it to Document, which makes the HTTP answer. A JsonDocument
 * also says where its rows are: at the top, in a named member, or nowhere. Bad parameters leave
 * through ApiError and failed queries through ApiTrouble, so errors have one shape, an object with
 * an "error" text. Several parameter readers and limits are shared with the HTML pages, which
 * keeps the two views of a request in step.
 */
#include "desk/desk_api.h"

#include <algorithm>

#include "commands/campaign_json.h"
#include "commands/json_document.h"
#include "commands/register_json.h"
#include "commands/register_pages.h"
#include "commands/settings_json.h"
#include "desk/campaign_pages.h"
#include "desk/capcode_pages.h"
#include "desk/fleet_page.h"
#include "desk/station_pages.h"
#include "image/setting_changes.h"
#include "register/campaigns.h"
#include "register/fleet.h"
#include "register/number_range.h"
#include "register/pager_serials.h"
#include "register/pager_search.h"

namespace t726 {
namespace {

Answer Document(const JsonDocument& d, int status = 200) {
  Answer a;
  a.status = status;
  a.type = "application/json";
  a.body = d.text();
  return a;
}

// A number of items the query asks for: `fallback` when not given.
bool CountParam(const DeskCall& call, const char* name, uint32_t fallback, uint32_t max, size_t& out,
                std::string* why) {
  const std::string text = call.param(name);
  // The fallback is stored before anything is parsed, so a missing parameter is a success with out
  // already set.
  out = fallback;
  if (text.empty()) return true;
  const NumberBounds bounds{1, max, 0, "a number", "two numbers", "1-1000"};
  uint32_t n = 0;
  // The parser returns its complaint as text, empty for success. The parameter's name is put in
  // front so the client can tell which value was refused.
  if (std::string e = ParseBoundedNumber(text, bounds, n); !e.empty()) {
    *why = std::string(name) + " " + e;
    return false;
  }
  out = n;
  return true;
}

// An event that never ended gets a null exit status, so a client cannot take it for one that ended
// with 0. An event without a write state likewise gets null instead of an empty string.
Json EventJson(const HistoryEvent& e) {
  return {{"time", JsonTime(e.at)},           {"station", e.station},
          {"command", e.command},             {"result", e.result},
          {"exit_status", e.never_ended() ? Json() : Json(e.exit_status)}, {"serial_before", e.serial_before},
          {"serial_after", e.serial_after},   {"write", e.write_state.empty() ? Json() : Json(e.write_state)}};
}

}  // namespace

Answer ApiError(int status, const std::string& text) {
  return Document({Json{{"error", text}}, JsonDocument::Rows::kNone, {}}, status);
}

// Picks the status for a failed query: 404 for an unknown pager or campaign, 503 when the register
// is unavailable or busy, 500 for the rest. The 503 case also sets register_lost on the call, so
// the caller learns of it; the unknown cases return before that and leave the flag alone.
Answer ApiTrouble(DeskCall& call, const RegisterOutcome& outcome) {
  if (outcome.result == RegisterResult::kUnknownPager || outcome.result == RegisterResult::kUnknownCampaign)
    return ApiError(404, outcome.reason);
  const bool gone = outcome.result == RegisterResult::kUnavailable || outcome.result == RegisterResult::kBusy;
  if (gone) call.register_lost = true;
  return ApiError(gone ? 503 : 500, RegisterOutcomeText(outcome));
}

// The search terms are read by SearchFromCall, and the limit is handled apart: the fleet page size
// when absent, otherwise 1 to 1000.
Answer ApiPagers(DeskCall& call) {
  PagerSearch search;
  std::string why;
  if (!SearchFromCall(call, search, &why)) return ApiError(400, why);
  if (!CountParam(call, "limit", uint32_t(kFleetPageSize), 1000, search.limit, &why)) return ApiError(400, why);
  PagerSearchPage found;
  if (RegisterOutcome got = SearchPagers(call.reg, search, found); !got.ok()) return ApiTrouble(call, got);
  return Document(PagerListJson(found.pagers));
}

// Gathers one pager from several queries: its record, history, last image and campaigns. The
// record comes first and decides whether the pager exists; after that, an unknown pager from the
// history or image query means just that there is none of it to show.
Answer ApiPager(DeskCall& call) {
  const std::string& serial = call.parts.at(0);
  PagerRecord p;
  if (RegisterOutcome got = FindPager(call.reg, serial, p); !got.ok()) return ApiTrouble(call, got);
  PagerSummary summary;
  summary.pager = p;
  std::vector<HistoryEvent> events;
  if (RegisterOutcome got = PagerHistory(call.reg, serial, events);
      !got.ok() && got.result != RegisterResult::kUnknownPager)
    return ApiTrouble(call, got);
  // Takes the last element as the newest event, so this depends on PagerHistory returning them
  // oldest first. Without events the summary keeps its initial values.
  if (!events.empty()) {
    summary.last_command = events.back().command;
    summary.last_result = events.back().result;
    summary.last_at = events.back().at;
  }
  Image image;
  HistoryEvent from;
  RegisterOutcome last = ImageAt(call.reg, serial, 0, image, &from);
  // The outcome is kept because it is needed again below, where it decides between an image and
  // null.
  if (!last.ok() && last.result != RegisterResult::kUnknownPager) return ApiTrouble(call, last);
  std::vector<PagerCampaign> campaigns;
  if (RegisterOutcome got = CampaignsOfPager(call.reg, serial, campaigns); !got.ok()) return ApiTrouble(call, got);
  // The summary is the base of the document, and the members below are added to it.
  Json doc = PagerSummaryJson(summary);
  Json individual = Json::array();
  // These slots come from the register's settings and not from the pager's record, so they are the
  // same for each pager asked about.
  for (int s : call.reg.individual_slots) individual.push_back(SlotName(s));
  doc["individual"] = individual;
  Json lost = Json::array();
  for (const LostCapcode& l : p.lost)
    lost.push_back({{"slot", SlotName(l.slot)}, {"capcode", l.capcode}, {"taken_by", l.taken_by},
                    {"time", JsonTime(l.at)}});
  doc["lost"] = lost;
  Json in_campaigns = Json::array();
  for (const PagerCampaign& c : campaigns)
    in_campaigns.push_back({{"name", c.name}, {"status", c.counts ? c.status : "apart"}, {"closed", c.closed}});
  doc["campaigns"] = in_campaigns;
  // The image carries the event it was taken from, so a client can tell how old the settings are.
  // With no image the member is still there, as null.
  if (last.ok()) {
    doc["image"] = {{"from", EventJson(from)}, {"settings", ImageSettingsJson(ScreenView(image)).value}};
  } else {
    doc["image"] = nullptr;
  }
  // Worked out over the whole list in one go and then matched by index: changes[k] describes
  // events[k], so neither list may be filtered or reordered on its own.
  const std::vector<std::vector<std::string>> changes = HistoryChanges(events);
  Json history = Json::array();
  for (size_t k = 0; k < events.size(); ++k) history.push_back(HistoryEventJson(events[k], changes[k]));
  doc["history"] = history;
  // The name given for the rows must match the member filled just above.
  return Document({doc, JsonDocument::Rows::kMember, "history"});
}

// Here the history is the whole answer, so an unknown pager is a 404, where the single-pager
// document would carry on without it.
Answer ApiPagerHistory(DeskCall& call) {
  const std::string& serial = call.parts.at(0);
  std::vector<HistoryEvent> events;
  if (RegisterOutcome got = PagerHistory(call.reg, serial, events); !got.ok()) return ApiTrouble(call, got);
  return Document(PagerHistoryJson(serial, events));
}

// A capcode that does not parse is a 404, as it is part of the path, while a bad limit is a 400.
// Any slot value is accepted, as on the HTML page.
Answer ApiCapcode(DeskCall& call) {
  uint32_t capcode = 0;
  if (std::string why = ParseBoundedNumber(call.parts.at(0), kSlotValueBounds, capcode); !why.empty())
    return ApiError(404, "a capcode " + why);
  size_t limit = 0;
  std::string why;
  if (!CountParam(call, "limit", uint32_t(kWhoPage), 100000, limit, &why)) return ApiError(400, why);
  WhoAnswer who;
  if (RegisterOutcome got = WhoPage(call.reg, capcode, call.param("after"), limit, who); !got.ok())
    return ApiTrouble(call, got);
  return Document(CapcodeHoldersJson(capcode, who.pagers, who.holders, who.more, who.group));
}

// The range is required: an empty one goes to the parser like any other text, with no form to fall
// back on. Without a count, 10 capcodes are asked for.
Answer ApiFree(DeskCall& call) {
  NumberRange range;
  if (std::string why = ParseRange(call.param("range"), kCapcodeBounds, range); !why.empty())
    return ApiError(400, "range " + why);
  size_t count = 0;
  std::string why;
  if (!CountParam(call, "count", 10, 1000, count, &why)) return ApiError(400, why);
  std::vector<uint32_t> free;
  if (RegisterOutcome got = ListFree(call.reg, range, count, free); !got.ok()) return ApiTrouble(call, got);
  return Document(FreeCapcodesJson(free));
}

// Both queries must succeed, so a client never gets the capcodes alone and takes the missing
// serials to mean there are none.
Answer ApiDuplicates(DeskCall& call) {
  std::vector<DuplicateCapcode> dups;
  if (RegisterOutcome got = DuplicateCapcodes(call.reg, dups); !got.ok()) return ApiTrouble(call, got);
  std::vector<DuplicateSerial> serials;
  if (RegisterOutcome got = DuplicateSerials(call.reg, serials); !got.ok()) return ApiTrouble(call, got);
  return Document(DuplicatesJson(dups, serials));
}

// Gives the full lists where the HTML page shortens them: each carrier with its slot, and each
// name, including the one in use, with its times.
Answer ApiGroups(DeskCall& call) {
  std::vector<GroupRow> groups;
  if (RegisterOutcome got = ListGroups(call.reg, groups); !got.ok()) return ApiTrouble(call, got);
  JsonDocument d{Json::array(), JsonDocument::Rows::kTop, {}};
  for (const GroupRow& g : groups) {
    Json carriers = Json::array();
    for (const auto& [serial, slot] : g.carriers) carriers.push_back({{"serial", serial}, {"slot", SlotName(slot)}});
    Json names = Json::array();
    for (const GroupName& n : g.names)
      names.push_back({{"name", n.name}, {"named", JsonTime(n.named_at)}, {"renamed", JsonTime(n.renamed_at)}});
    d.value.push_back({{"name", g.name}, {"capcode", g.capcode}, {"pagers", carriers}, {"names", names}});
  }
  return Document(d);
}

// The request's own time is passed on, so that the figures for today are taken against one moment
// for all the stations.
Answer ApiStations(DeskCall& call) {
  std::vector<StationActivity> stations;
  if (RegisterOutcome got = StationsActivity(call.reg, call.now, stations); !got.ok()) return ApiTrouble(call, got);
  JsonDocument d{Json::array(), JsonDocument::Rows::kTop, {}};
  for (const StationActivity& s : stations) {
    // Stays null for a station whose last event has no time, rather than giving an object of empty
    // fields.
    Json last;
    if (s.last_at)
      last = {{"command", s.last_command}, {"result", s.last_result}, {"serial", s.last_serial},
              {"time", JsonTime(s.last_at)}};
    d.value.push_back({{"station", s.station},
                       {"last_event", last},
                       {"verified_today", s.writes_today},
                       {"pagers_per_hour", s.pagers_per_hour},
                       {"failures_today", s.failures_today}});
  }
  return Document(d);
}

Answer ApiStation(DeskCall& call) {
  const std::string& station = call.parts.at(0);
  std::vector<HistoryEvent> events;
  if (RegisterOutcome got = StationEvents(call.reg, station, kStationEvents, events); !got.ok())
    return ApiTrouble(call, got);
  // A station is known here by its events alone, so one without any is answered as not found
  // instead of with an empty list.
  if (events.empty()) return ApiError(404, "no station " + station + " has recorded anything");
  JsonDocument d{Json{{"station", station}, {"events", Json::array()}}, JsonDocument::Rows::kMember, "events"};
  for (const HistoryEvent& e : events) d.value["events"].push_back(EventJson(e));
  return Document(d);
}

Answer ApiCampaigns(DeskCall& call) {
  std::vector<CampaignStatus> campaigns;
  if (RegisterOutcome got = ListCampaigns(call.reg, campaigns); !got.ok()) return ApiTrouble(call, got);
  return Document(CampaignListJson(campaigns));
}

// Takes after and limit by the same rules as the HTML page, so a position from one works in the
// other. An unknown name becomes a 404 in ApiTrouble.
Answer ApiCampaign(DeskCall& call) {
  Page page;
  std::string why;
  if (!CampaignPageParams(call, page, &why)) return ApiError(400, why);
  CampaignStatus s;
  if (RegisterOutcome got = CampaignStatusPage(call.reg, call.parts.at(0), page.after, page.limit, s); !got.ok())
    return ApiTrouble(call, got);
  return Document(CampaignStatusJson(s));
}

}  // namespace t726
