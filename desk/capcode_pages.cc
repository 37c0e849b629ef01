#include "desk/capcode_pages.h"

#include "desk/html.h"
#include "desk/page_frame.h"
#include "register/pager_search.h"
#include "register/queries.h"

namespace t726 {

bool ParseCapcode(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long n = std::stoul(text);
  if (n > 2097151) return false;
  out = uint32_t(n);
  return true;
}

bool ParseCapcodeRange(const std::string& text, uint32_t& first, uint32_t& last) {
  const size_t dash = text.find('-');
  return dash != std::string::npos && ParseCapcode(text.substr(0, dash), first) &&
         ParseCapcode(text.substr(dash + 1), last) && first <= last;
}

Answer CapcodePage(DeskCall& call) {
  uint32_t capcode = 0;
  if (!ParseCapcode(call.parts.at(0), capcode))
    return NotFoundPage(call, "A capcode is a number from 0 to 2097151.");
  std::vector<CapcodeHolder> holders;
  if (RegisterOutcome got = WhoHolds(call.reg, capcode, holders); !got.ok()) return RegisterTroublePage(call, got);
  Html h;
  if (holders.empty()) {
    h << "<p>No pager holds it, and no write has it reserved.</p>\n";
  } else {
    h << "<div class=\"scroll\"><table><thead><tr><th>Pager</th><th>Slot</th><th>How</th><th>State</th>"
         "<th>Since</th><th>Where</th></tr></thead><tbody>\n";
    for (const CapcodeHolder& c : holders) {
      h << "<tr><td>";
      PagerLink(h, c.serial);
      h << "</td><td>";
      h.text("capcode" + std::to_string(c.slot)) << "</td><td>";
      h.text(HolderHowText(c.how)) << "</td><td>";
      h.text(PagerStateText(c.state)) << "</td><td>";
      TimeCell(h, c.at);
      h << "</td><td>";
      if (c.how == CapcodeHolder::kLost) {
        h << "taken by ";
        PagerLink(h, c.taken_by);
      } else {
        StationLink(h, c.station);
      }
      h << "</td></tr>\n";
    }
    h << "</tbody></table></div>\n";
    h << "<p class=\"muted\">For a pager that holds it, the time is when the register last saw it; for a "
         "reservation, when it was made; for a loss, when it was taken over.</p>\n";
  }
  return PageAnswer(call, "Capcode " + std::to_string(capcode), h);
}

Answer FreePage(DeskCall& call) {
  const std::string range = call.param("range");
  const std::string count_text = call.param("count");
  Html h;
  h << "<form class=\"search\" method=\"get\" action=\"/free\"><input type=\"text\" name=\"range\" "
       "aria-label=\"Range FIRST-LAST\" placeholder=\"FIRST-LAST, e.g. 1000000-1000999\"";
  h.attr("value", range) << "><button type=\"submit\">Show free capcodes</button></form>\n";
  if (range.empty()) {
    h << "<p class=\"muted\">A range of capcodes, FIRST-LAST, shows the lowest that no pager holds and no "
         "write has reserved.</p>\n";
    return PageAnswer(call, "Free capcodes", h);
  }
  uint32_t first = 0, last = 0;
  if (!ParseCapcodeRange(range, first, last))
    return BadRequestPage(call, "A range is FIRST-LAST, two capcodes from 0 to 2097151, FIRST not above LAST.");
  size_t count = 50;
  if (!count_text.empty()) {
    uint32_t n = 0;
    if (!ParseCapcode(count_text, n) || n == 0 || n > 1000)
      return BadRequestPage(call, "count is a number from 1 to 1000.");
    count = n;
  }
  std::vector<uint32_t> free;
  if (RegisterOutcome got = ListFree(call.reg, first, last, count, free); !got.ok())
    return RegisterTroublePage(call, got);
  int64_t total = 0;
  if (RegisterOutcome got = CountFree(call.reg, first, last, total); !got.ok()) return RegisterTroublePage(call, got);
  h << "<p>";
  h.text(std::to_string(total) + " of " + std::to_string(int64_t(last) - first + 1) + " capcodes of " +
         std::to_string(first) + "-" + std::to_string(last) + " are free.");
  if (!free.empty()) h.text(" The lowest " + std::to_string(free.size()) + ":");
  h << "</p>\n";
  if (!free.empty()) {
    h << "<p>";
    for (size_t i = 0; i < free.size(); ++i) {
      if (i) h << " ";
      CapcodeLink(h, free[i]);
    }
    h << "</p>\n";
  }
  return PageAnswer(call, "Free capcodes", h);
}

Answer DuplicatesPage(DeskCall& call) {
  std::vector<DuplicateCapcode> dups;
  if (RegisterOutcome got = DuplicateCapcodes(call.reg, dups); !got.ok()) return RegisterTroublePage(call, got);
  Html h;
  if (dups.empty()) {
    h << "<p>No individual capcode is held by more than one pager.</p>\n";
    return PageAnswer(call, "Capcodes held twice", h);
  }
  h << "<table><thead><tr><th>Capcode</th><th>Pagers</th></tr></thead><tbody>\n";
  for (const DuplicateCapcode& d : dups) {
    h << "<tr><td>";
    CapcodeLink(h, d.capcode);
    h << "</td><td>";
    for (size_t k = 0; k < d.holders.size(); ++k) {
      if (k) h << ", ";
      PagerLink(h, d.holders[k].first);
      h.text(" (capcode" + std::to_string(d.holders[k].second) + ")");
    }
    h << "</td></tr>\n";
  }
  h << "</tbody></table>\n";
  return PageAnswer(call, "Capcodes held twice", h);
}

}  // namespace t726
