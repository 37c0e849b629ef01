#include "desk/fleet_page.h"

#include "commands/backup.h"
#include "platform/local_time.h"
#include "desk/html.h"
#include "desk/page_frame.h"
#include "register/fleet.h"

namespace t726 {
namespace {

// The state as a class name: "write cut off" -> "state-write-cut-off".
std::string StateClass(PagerState state) {
  std::string out = "state-";
  for (const char* c = PagerStateText(state); *c; ++c) out += *c == ' ' ? '-' : *c;
  return out;
}

// The fleet's URL for `search` in `order`: its first page, or the page
// after or before `cursor`.
Url FleetUrl(Url u, const PagerSearch& search, PagerSearch::Order order, bool descending,
             const PagerCursor* cursor = nullptr, bool after = true) {
  if (!search.text.empty()) u.query("q", search.text);
  if (order != PagerSearch::Order::kSerial) u.query("sort", PagerOrderName(order));
  if (descending) u.query("desc", "1");
  if (cursor) {
    if (order != PagerSearch::Order::kSerial) u.query("key", cursor->key);
    if (after) {
      u.query("after", cursor->serial);
    } else {
      u.query("before", cursor->serial);
    }
  }
  return u;
}

struct Column {
  const char* title;
  PagerSearch::Order order;
  bool sortable;
};

}  // namespace

bool SearchFromCall(const DeskCall& call, PagerSearch& search, std::string* why) {
  search = {};
  search.limit = kFleetPageSize;
  search.text = call.param("q");
  while (!search.text.empty() && search.text.back() == ' ') search.text.pop_back();
  while (!search.text.empty() && search.text.front() == ' ') search.text.erase(0, 1);
  if (search.text.size() > 100) {
    *why = "A search is at most 100 characters long.";
    return false;
  }
  const std::string sort = call.param("sort");
  if (!sort.empty() && !PagerOrderFromName(sort, search.order)) {
    *why = "The fleet is sorted by serial, state, last_seen or station.";
    return false;
  }
  search.descending = call.param("desc") == "1";
  const std::string after = call.param("after"), before = call.param("before"), key = call.param("key");
  if (!after.empty() && !before.empty()) {
    *why = "A page is after one pager or before one, not both.";
    return false;
  }
  if (after.size() > 100 || before.size() > 100 || key.size() > 200) {
    *why = "A page begins after a serial (at most 100 characters).";
    return false;
  }
  if (search.order == PagerSearch::Order::kLastSeen && !key.empty() &&
      key.find_first_not_of("0123456789") != std::string::npos) {
    *why = "The key of the order by last seen is a time in seconds.";
    return false;
  }
  if (!after.empty()) search.after = PagerCursor{key, after};
  if (!before.empty()) search.before = PagerCursor{key, before};
  return true;
}

Answer FleetPage(DeskCall& call) {
  PagerSearch search;
  std::string why;
  if (!SearchFromCall(call, search, &why)) return BadRequestPage(call, why);
  PagerSearchPage found;
  if (RegisterOutcome got = SearchPagers(call.reg, search, found); !got.ok()) return RegisterTroublePage(call, got);
  Html h;
  h << "<form class=\"search\" method=\"get\" action=\"/\" role=\"search\">"
       "<input type=\"search\" name=\"q\" aria-label=\"Serial, capcode, holder or unit\" "
       "placeholder=\"Serial, capcode, holder or unit\"";
  h.attr("value", search.text) << ">";
  if (search.order != PagerSearch::Order::kSerial) {
    h << "<input type=\"hidden\" name=\"sort\"";
    h.attr("value", PagerOrderName(search.order)) << ">";
  }
  if (search.descending) h << "<input type=\"hidden\" name=\"desc\" value=\"1\">";
  h << "<button type=\"submit\">Search</button></form>\n";
  h << "<p class=\"pages\">";
  if (found.total == 0) {
    h << "No pager";
    if (!search.text.empty()) h.text(" matches \"" + search.text + "\"");
    h << ".";
  } else {
    const size_t last = found.before + found.pagers.size();
    if (found.pagers.empty()) {
      h.text(std::to_string(found.total) + " pagers");
    } else {
      h.text("Pagers " + std::to_string(found.before + 1) + "-" + std::to_string(last) + " of " +
             std::to_string(found.total));
    }
    if (!search.text.empty()) h.text(" matching \"" + search.text + "\"");
    h << ". ";
    if (found.before > 0 || found.pagers.empty()) {
      h.link(FleetUrl(Url("/"), search, search.order, search.descending), "First page");
      if (!found.pagers.empty()) {
        const PagerCursor first = CursorOf(found.pagers.front(), search.order);
        h.link(FleetUrl(Url("/"), search, search.order, search.descending, &first, false), "Previous page");
      }
    }
    if (!found.pagers.empty() && last < found.total) {
      const PagerCursor end = CursorOf(found.pagers.back(), search.order);
      h.link(FleetUrl(Url("/"), search, search.order, search.descending, &end, true), "Next page");
    }
    h.link(FleetUrl(Url("/fleet.csv"), search, search.order, search.descending), "CSV");
  }
  h << "</p>\n";
  if (found.pagers.empty()) return PageAnswer(call, "The fleet", h);
  static constexpr Column kColumns[] = {
      {"Serial", PagerSearch::Order::kSerial, true},      {"State", PagerSearch::Order::kState, true},
      {"Holder", PagerSearch::Order::kSerial, false},     {"Capcodes", PagerSearch::Order::kSerial, false},
      {"MHz", PagerSearch::Order::kSerial, false},
      {"Last seen", PagerSearch::Order::kLastSeen, true}, {"Station", PagerSearch::Order::kStation, true},
      {"Last event", PagerSearch::Order::kSerial, false},
  };
  h << "<div class=\"scroll\"><table><thead><tr>";
  for (const Column& c : kColumns) {
    h << "<th>";
    if (!c.sortable) {
      h.text(c.title) << "</th>";
      continue;
    }
    // A second click on the column sorting now turns its order round.
    const bool now = c.order == search.order;
    h.link(FleetUrl(Url("/"), search, c.order, now && !search.descending),
           std::string(c.title) + (now ? (search.descending ? " \xE2\x96\xBC" : " \xE2\x96\xB2") : ""));
    h << "</th>";
  }
  h << "</tr></thead>\n<tbody>\n";
  for (const PagerSummary& s : found.pagers) {
    const PagerRecord& p = s.pager;
    h << "<tr><td>";
    PagerLink(h, p.serial);
    h << "</td><td";
    h.attr("class", StateClass(p.state)) << ">";
    h.text(PagerStateText(p.state));
    if (p.service != ServiceState::kNone && p.service != ServiceState::kInService)
      h << " <span class=\"bad\">" << Html().text(ServiceStateText(p.service)) << "</span>";
    h << "</td><td>";
    if (!p.holder.empty()) {
      h.text(p.holder);
      if (!p.unit.empty()) h << "<br><span class=\"muted\">" << Html().text(p.unit) << "</span>";
    }
    h << "</td><td>";
    if (p.has_capcodes) {
      for (size_t k = 0; k < p.capcodes.size(); ++k) {
        if (k) h << " ";
        CapcodeLink(h, p.capcodes[k]);
      }
    } else {
      h << "<span class=\"muted\">-</span>";
    }
    h << "</td><td>";
    h.text(p.frequency.empty() ? "?" : p.frequency) << "</td><td>";
    TimeCell(h, p.last_seen);
    h << "</td><td>";
    StationLink(h, p.station);
    h << "</td><td>";
    if (!s.last_command.empty()) h.text(s.last_command + ": " + s.last_result);
    h << "</td></tr>\n";
  }
  h << "</tbody></table></div>\n";
  return PageAnswer(call, "The fleet", h);
}

Answer FleetCsv(DeskCall& call) {
  PagerSearch search;
  std::string why;
  if (!SearchFromCall(call, search, &why)) return BadRequestPage(call, why);
  search.after.reset();
  search.before.reset();
  search.limit = 1000000;
  PagerSearchPage found;
  if (RegisterOutcome got = SearchPagers(call.reg, search, found); !got.ok()) return RegisterTroublePage(call, got);
  std::string out = "serial,state,holder,unit,service_state,capcode1,capcode2,capcode3,capcode4,capcode5,capcode6,frequency_mhz,first_seen,"
                    "last_seen,station,last_command,last_result\r\n";
  for (const PagerSummary& s : found.pagers) {
    const PagerRecord& p = s.pager;
    out += EscapeCsv(p.serial) + "," + EscapeCsv(PagerStateText(p.state)) + "," + EscapeCsv(p.holder) + "," +
           EscapeCsv(p.unit) + "," + EscapeCsv(ServiceStateText(p.service));
    for (uint32_t c : p.capcodes) out += "," + (p.has_capcodes ? std::to_string(c) : std::string());
    out += "," + EscapeCsv(p.frequency) + "," + (p.first_seen ? LocalTime(p.first_seen) : std::string()) + "," +
           (p.last_seen ? LocalTime(p.last_seen) : std::string()) + "," + EscapeCsv(p.station) + "," +
           EscapeCsv(s.last_command) + "," + EscapeCsv(s.last_result) + "\r\n";
  }
  Answer a;
  a.type = "text/csv; charset=utf-8";
  a.body = std::move(out);
  a.download_name = "fleet.csv";
  return a;
}

}  // namespace t726
