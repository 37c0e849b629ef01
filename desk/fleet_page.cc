#include "desk/fleet_page.h"

#include "commands/backup.h"
#include "desk/html.h"
#include "desk/page_frame.h"

namespace t726 {
namespace {

// The state as a class name: "write cut off" -> "state-write-cut-off".
std::string StateClass(PagerState state) {
  std::string out = "state-";
  for (const char* c = PagerStateText(state); *c; ++c) out += *c == ' ' ? '-' : *c;
  return out;
}

// The fleet's URL for `search` at page `page` (1 = the first).
Url FleetUrl(const PagerSearch& search, PagerSearch::Order order, bool descending, size_t page) {
  Url u("/");
  if (!search.text.empty()) u.query("q", search.text);
  if (order != PagerSearch::Order::kSerial) u.query("sort", PagerOrderName(order));
  if (descending) u.query("desc", "1");
  if (page > 1) u.query("page", std::to_string(page));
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
  const std::string page = call.param("page");
  if (!page.empty()) {
    if (page.size() > 7 || page.find_first_not_of("0123456789") != std::string::npos || std::stoul(page) == 0) {
      *why = "A page is a number from 1.";
      return false;
    }
    search.offset = (std::stoul(page) - 1) * kFleetPageSize;
  }
  return true;
}

Answer FleetPage(DeskCall& call) {
  PagerSearch search;
  std::string why;
  if (!SearchFromCall(call, search, &why)) return BadRequestPage(call, why);
  PagerSearchPage found;
  if (RegisterOutcome got = SearchPagers(call.reg, search, found); !got.ok()) return RegisterTroublePage(call, got);
  const size_t page = search.offset / kFleetPageSize + 1;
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
    const size_t last = std::min(found.total, search.offset + found.pagers.size());
    h.text("Pagers " + std::to_string(found.pagers.empty() ? 0 : search.offset + 1) + "-" + std::to_string(last) +
           " of " + std::to_string(found.total));
    if (!search.text.empty()) h.text(" matching \"" + search.text + "\"");
    h << ". ";
    if (page > 1) h.link(FleetUrl(search, search.order, search.descending, page - 1), "Previous page");
    if (search.offset + found.pagers.size() < found.total)
      h.link(FleetUrl(search, search.order, search.descending, page + 1), "Next page");
    Url csv("/fleet.csv");
    if (!search.text.empty()) csv.query("q", search.text);
    if (search.order != PagerSearch::Order::kSerial) csv.query("sort", PagerOrderName(search.order));
    if (search.descending) csv.query("desc", "1");
    h.link(csv, "CSV");
  }
  h << "</p>\n";
  if (found.pagers.empty()) return PageAnswer(call, "The fleet", h);
  static constexpr Column kColumns[] = {
      {"Serial", PagerSearch::Order::kSerial, true},      {"State", PagerSearch::Order::kState, true},
      {"Capcodes", PagerSearch::Order::kSerial, false},   {"MHz", PagerSearch::Order::kSerial, false},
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
    h.link(FleetUrl(search, c.order, now && !search.descending, 1),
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
    h.text(PagerStateText(p.state)) << "</td><td>";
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
  search.offset = 0;
  search.limit = 1000000;
  PagerSearchPage found;
  if (RegisterOutcome got = SearchPagers(call.reg, search, found); !got.ok()) return RegisterTroublePage(call, got);
  std::string out = "serial,state,capcode1,capcode2,capcode3,capcode4,capcode5,capcode6,frequency_mhz,first_seen,"
                    "last_seen,station,last_command,last_result\r\n";
  for (const PagerSummary& s : found.pagers) {
    const PagerRecord& p = s.pager;
    out += EscapeCsv(p.serial) + "," + EscapeCsv(PagerStateText(p.state));
    for (uint32_t c : p.capcodes) out += "," + (p.has_capcodes ? std::to_string(c) : std::string());
    out += "," + EscapeCsv(p.frequency) + "," + (p.first_seen ? LocalTimeText(p.first_seen) : std::string()) + "," +
           (p.last_seen ? LocalTimeText(p.last_seen) : std::string()) + "," + EscapeCsv(p.station) + "," +
           EscapeCsv(s.last_command) + "," + EscapeCsv(s.last_result) + "\r\n";
  }
  Answer a;
  a.type = "text/csv; charset=utf-8";
  a.body = std::move(out);
  a.download_name = "fleet.csv";
  return a;
}

}  // namespace t726
