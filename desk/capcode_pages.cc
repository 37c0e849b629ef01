/*
 * Answers questions about capcodes as HTML: who holds one, which in a range are free, which are
 * held more than once, and what the named groups are. A handler checks its parameters, then
 * queries the register, and returns at the first failure with a page that says why. Where a page
 * needs two queries, both must succeed before their results are shown, so half an answer is never
 * presented as a whole one. Capcodes, pagers and stations are written as links, which lets a
 * reader move between these pages and the others.
 */
#include "desk/capcode_pages.h"


#include "commands/register_pages.h"
#include "desk/html.h"
#include "desk/page_frame.h"
#include "register/fleet.h"
#include "register/number_range.h"
#include "register/pager_serials.h"
#include "register/pager_search.h"
#include "register/queries.h"

namespace t726 {

// The capcode is part of the path, so one that does not parse is answered as a page not found,
// while an unusable after parameter is a bad request.
Answer CapcodePage(DeskCall& call) {
  uint32_t capcode = 0;
  // Any slot's value has its page: a capcode read from a pager may be
  // below those a technician may give.
  if (std::string why = ParseBoundedNumber(call.parts.at(0), kSlotValueBounds, capcode); !why.empty())
    return NotFoundPage(call, "A capcode page " + why + ".");
  const std::string after = call.param("after");
  if (after.size() > 100) return BadRequestPage(call, "A page begins after a serial (at most 100 characters).");
  WhoAnswer who;
  if (RegisterOutcome got = WhoPage(call.reg, capcode, after, 0, who); !got.ok())
    return RegisterTroublePage(call, got);
  const std::vector<CapcodeHolder>& holders = who.holders;
  Html h;
  // The inner temporary Html lets the quoted name go through text() while the sentence around it
  // stays one chain of markup.
  if (!who.group.empty()) h << "<p>The group " << Html().text("\"" + who.group + "\"") << ".</p>\n";
  // The paging line is left out for a capcode with one pager or none. The count it shows is
  // who.pagers, which can exceed the rows below, as those are one page of the answer.
  if (who.pagers > 1) {
    h << "<p class=\"pages\">";
    h.text("Held by " + std::to_string(who.pagers) + " pagers.");
    if (!after.empty()) {
      h << " ";
      h.link(Url("/capcode/").segment(std::to_string(capcode)), "First page");
    }
    // who.more holds the serial to go on from and is handed back as after on the next request;
    // when it is empty there is no further page.
    if (!who.more.empty()) {
      h << " ";
      h.link(Url("/capcode/").segment(std::to_string(capcode)).query("after", who.more), "Next page");
    }
    h << "</p>\n";
  }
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
      // A lost capcode has another pager to point at, so the last column names the one that took
      // it over instead of a station.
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

// Shows the groups that have a name, each with its capcode, how many pagers carry it, a few of
// those pagers and the names it had before.
Answer GroupsPage(DeskCall& call) {
  std::vector<GroupRow> groups;
  if (RegisterOutcome got = ListGroups(call.reg, groups); !got.ok()) return RegisterTroublePage(call, got);
  Html h;
  if (groups.empty()) {
    h << "<p>No group capcode has a name yet (<code>t726prog register group NAME CAPCODE</code> gives one).</p>\n";
    return PageAnswer(call, "Groups", h);
  }
  h << "<div class=\"scroll\"><table><thead><tr><th>Group</th><th>Capcode</th><th class=\"num\">Pagers</th>"
       "<th class=\"wide\">Some of them</th><th class=\"wide\">Earlier names</th></tr></thead><tbody>\n";
  for (const GroupRow& g : groups) {
    h << "<tr><td>";
    h.text(g.name) << "</td><td>";
    CapcodeLink(h, g.capcode);
    h << "</td><td class=\"num\">";
    h.number(static_cast<long long>(g.carriers.size())) << "</td><td class=\"wide\">";
    // At most five carriers are linked, to keep a row short. With 7 carriers the count cell says
    // 7, five links follow and then an ellipsis; with exactly 5 there is no ellipsis.
    for (size_t k = 0; k < g.carriers.size() && k < 5; ++k) {
      if (k) h << " ";
      PagerLink(h, g.carriers[k].first);
    }
    if (g.carriers.size() > 5) h << " &hellip;";
    h << "</td><td class=\"wide\">";
    bool first = true;
    for (const GroupName& n : g.names) {
      // A renaming time of 0 marks a name that has not been replaced. It is skipped, as this
      // column is for earlier names.
      if (n.renamed_at == 0) continue;
      // A flag decides about the comma, not the position in the list, because the first entries
      // may have been skipped.
      if (!first) h << ", ";
      first = false;
      h.text(n.name);
    }
    h << "</td></tr>\n";
  }
  h << "</tbody></table></div>\n";
  return PageAnswer(call, "Groups", h);
}

// Serves both the empty form and its result. The form is written first and keeps the range typed
// in, so a reader can adjust it and ask again.
Answer FreePage(DeskCall& call) {
  const std::string range = call.param("range");
  const std::string count_text = call.param("count");
  Html h;
  h << "<form class=\"search\" method=\"get\" action=\"/free\"><input type=\"text\" name=\"range\" "
       "aria-label=\"Range FIRST-LAST\" placeholder=\"FIRST-LAST, e.g. 1000000-1000999\"";
  h.attr("value", range) << "><button type=\"submit\">Show free capcodes</button></form>\n";
  if (range.empty()) {
    call.twin.clear();  // no range, no JSON: the API asks for one
    h << "<p class=\"muted\">A range of capcodes, FIRST-LAST, shows the lowest that no pager holds and no "
         "write has reserved.</p>\n";
    return PageAnswer(call, "Free capcodes", h);
  }
  NumberRange r;
  // kCapcodeBounds applies here, not the slot bounds of the capcode page: what is offered as free
  // must be a capcode a technician may give.
  if (std::string why = ParseRange(range, kCapcodeBounds, r); !why.empty())
    return BadRequestPage(call, "The range " + why + ".");
  size_t count = 10;  // as register free
  if (!count_text.empty()) {
    static constexpr NumberBounds kCount{1, 1000, 0, "a count", "two counts", "1-1000"};
    uint32_t n = 0;
    if (std::string why = ParseBoundedNumber(count_text, kCount, n); !why.empty())
      return BadRequestPage(call, "count " + why + ".");
    count = n;
  }
  std::vector<uint32_t> free;
  // The list is capped by count, so the total for the whole range needs a query of its own.
  if (RegisterOutcome got = ListFree(call.reg, r, count, free); !got.ok()) return RegisterTroublePage(call, got);
  int64_t total = 0;
  if (RegisterOutcome got = CountFree(call.reg, r, total); !got.ok()) return RegisterTroublePage(call, got);
  // Counts both ends of the range: 1000000-1000999 in steps of 1 gives 999 / 1 + 1 = 1000, and in
  // steps of 10 gives 99 + 1 = 100. The cast makes the subtraction 64-bit. The division relies on
  // ParseRange leaving a step other than 0.
  const int64_t size = (int64_t(r.last) - r.first) / r.step + 1;
  h << "<p>";
  h.text(std::to_string(total) + " of " + std::to_string(size) + " capcodes of " + RangeText(r) + " are free.");
  // Uses the number really found, which is lower than count when the range has fewer free capcodes
  // than were asked for.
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


// Joins two separate checks on one page: capcodes held by more than one pager, and serials seen on
// more than one chip. Either part can be empty without hiding the other.
Answer DuplicatesPage(DeskCall& call) {
  std::vector<DuplicateCapcode> dups;
  if (RegisterOutcome got = DuplicateCapcodes(call.reg, dups); !got.ok()) return RegisterTroublePage(call, got);
  std::vector<DuplicateSerial> serials;
  if (RegisterOutcome got = DuplicateSerials(call.reg, serials); !got.ok()) return RegisterTroublePage(call, got);
  Html h;
  if (dups.empty()) {
    h << "<p>No individual capcode is held by more than one pager.</p>\n";
  } else {
    h << "<table><thead><tr><th>Capcode</th><th>Pagers</th></tr></thead><tbody>\n";
    for (const DuplicateCapcode& d : dups) {
      h << "<tr><td>";
      CapcodeLink(h, d.capcode);
      h << "</td><td>";
      for (size_t k = 0; k < d.holders.size(); ++k) {
        if (k) h << ", ";
        // Each holder is a pair of serial and slot number; the slot is shown too, since the same
        // capcode may sit in different slots of different pagers.
        PagerLink(h, d.holders[k].first);
        h.text(" (capcode" + std::to_string(d.holders[k].second) + ")");
      }
      h << "</td></tr>\n";
    }
    h << "</tbody></table>\n";
  }
  h << "<h2>Serials on more than one chip</h2>\n";
  if (serials.empty()) {
    h << "<p>No serial was seen on two chips.</p>\n";
  } else {
    h << "<table><thead><tr><th>Serial</th><th>What shows it</th></tr></thead><tbody>\n";
    for (const DuplicateSerial& d : serials) {
      h << "<tr><td>";
      PagerLink(h, d.serial);
      h << "</td><td><ul class=\"changes\">";
      // Each piece of evidence is a text from the register and is shown as it came, one per list
      // item.
      for (const std::string& e : d.evidence) h << "<li>" << Html().text(e) << "</li>";
      h << "</ul></td></tr>\n";
    }
    h << "</tbody></table>\n";
  }
  return PageAnswer(call, "Held twice", h);
}

}  // namespace t726
