/*
 * Turns what the register knows about campaigns into HTML: a table of the campaigns, and a page
 * for one of them with its facts, the pagers to do, the failed ones and those apart. Each page
 * handler asks the register first and returns an error page when that fails, so its tables are
 * begun with the data already in hand. The helpers append to the Html they are given, in the order
 * the surrounding table or list expects. Register values pass through text(), number(), attr() or
 * a link or cell helper, while << carries markup and fixed words. The reader of the paging
 * parameters is shared with the JSON side.
 */
#include "desk/campaign_pages.h"

#include <algorithm>

#include "commands/register_pages.h"
#include "desk/page_frame.h"
#include "register/fleet.h"
#include "register/number_range.h"

namespace t726 {
namespace {

// Whole per cent of `part` out of `whole` (rounded down), 0 of nothing.
int Percent(size_t part, size_t whole) { return whole ? int(part * 100 / whole) : 0; }

// Writes two cells, holder then unit, so a table that calls this needs those two headings side by
// side in that order. A missing holder is shown as a muted "none"; a missing unit leaves its cell
// empty.
void HolderCells(Html& h, const CampaignPager& p) {
  h << "<td>";
  if (p.holder.empty()) {
    h << "<span class=\"muted\">none</span>";
  } else {
    h.text(p.holder);
  }
  h << "</td><td class=\"wide\">";
  h.text(p.unit) << "</td>";
}

// Makes one list item of each non-empty line of the target. For "a\n\nb" the ends found are 1, 2
// and 4: the first gives "a", the second is an empty line and is skipped, the third gives "b".
void TargetCell(Html& h, const std::string& target) {
  h << "<td class=\"wide\"><ul class=\"changes\">";
  for (size_t at = 0; at < target.size();) {
    size_t end = target.find('\n', at);
    if (end == std::string::npos) end = target.size();
    if (end > at) {
      h << "<li>";
      h.text(target.substr(at, end - at)) << "</li>";
    }
    // Steps over the newline. After a last line without one this passes the end of the string,
    // which the loop condition accepts as finished.
    at = end + 1;
  }
  h << "</ul></td>";
}

// Words a change according to its kind. A kind not listed here still shows its raw fields, so a
// change is never dropped from the page.
void ChangeItem(Html& h, const CampaignChange& c) {
  h << "<li>";
  if (c.kind == "replace") {
    uint32_t from = 0, to = 0;
    // Both values must parse before either becomes a link; if one does not, the stored texts are
    // shown as they stand, and from and to are not used.
    const bool numbers = ParseBoundedNumber(c.what, kSlotValueBounds, from).empty() &&
                         ParseBoundedNumber(c.value, kSlotValueBounds, to).empty();
    h << "capcode ";
    if (numbers) {
      CapcodeLink(h, from);
      h << " becomes ";
      CapcodeLink(h, to);
    } else {
      h.text(c.what + " becomes " + c.value);
    }
    h << ", in whichever slot a pager carries it";
  } else if (c.kind == "set") {
    h.text(c.what + " = " + c.value);
  } else if (c.kind == "plan") {
    h.text("each pager to its rows of the plan " + c.what);
  } else {
    h.text(c.kind + " " + c.what + " " + c.value);
  }
  h << "</li>";
}

void OpenOrClosed(Html& h, const Campaign& c) {
  if (!c.closed()) {
    h << "open";
    return;
  }
  h << "closed ";
  TimeCell(h, c.closed_at);
}

}  // namespace

void CampaignLink(Html& h, const std::string& name) { h.link(Url("/campaign/").segment(name), name); }

// Draws the done share and the failed share as two adjoining spans whose widths come from class
// names such as w95, so the stylesheet has to know these names. With 95 % done and 20 failed of
// 200 counted, Percent gives 10, but the room left is 5, so the failed part is w5.
void ProgressBar(Html& h, const CampaignStatus& s) {
  const int done = s.percent();
  // The failed share beside the done one, never past the bar's end.
  const int failed = std::min(100 - std::min(done, 100), Percent(s.failed, s.counted()));
  // The bar has no text inside it, so the image role and the label give its figure to a screen
  // reader; the same figure follows as visible text.
  h << "<span class=\"progress\"><span class=\"bar\" role=\"img\"";
  h.attr("aria-label", std::to_string(done) + " % done") << "><span";
  h.attr("class", "done w" + std::to_string(done)) << "></span><span";
  h.attr("class", "failed w" + std::to_string(failed)) << "></span></span> ";
  h.text(std::to_string(done) + "\u00a0%") << "</span>";
}

// Fills page as it goes, so after a false return it may be partly set and should not be used. The
// caller must pass a valid why, which is written without a check. A missing limit leaves
// kCampaignPage in force.
bool CampaignPageParams(const DeskCall& call, Page& page, std::string* why) {
  page.limit = kCampaignPage;
  page.after = call.param("after");
  if (page.after.size() > 100) {
    *why = "A page begins after a serial (at most 100 characters).";
    return false;
  }
  const std::string limit = call.param("limit");
  if (limit.empty()) return true;
  const NumberBounds bounds{1, 1000, 0, "a number", "two numbers", "1-1000"};
  uint32_t n = 0;
  // An empty answer from the parser means success, and n is taken only then. A limit of 25 gives
  // 25, while 0 and 1001 lie outside the bounds and are refused.
  if (std::string e = ParseBoundedNumber(limit, bounds, n); !e.empty()) {
    *why = "limit " + e;
    return false;
  }
  page.limit = n;
  return true;
}

// Lists the campaigns in the order ListCampaigns hands them over; the "Newest first" under the
// table rests on that order, since nothing is sorted here.
Answer CampaignsPage(DeskCall& call) {
  std::vector<CampaignStatus> campaigns;
  if (RegisterOutcome got = ListCampaigns(call.reg, campaigns); !got.ok()) return RegisterTroublePage(call, got);
  Html h;
  if (campaigns.empty()) {
    h << "<p>No campaign has been made yet (<code>t726prog register campaign new</code>).</p>\n";
    return PageAnswer(call, "Campaigns", h);
  }
  h << "<div class=\"scroll\"><table><thead><tr><th>Campaign</th><th>State</th><th>Progress</th>"
       "<th class=\"num\">Done</th><th class=\"num\">To do</th><th class=\"num\">Failed</th>"
       "<th class=\"num\">Apart</th><th class=\"wide\">Made</th></tr></thead><tbody>\n";
  for (const CampaignStatus& s : campaigns) {
    h << "<tr><td>";
    CampaignLink(h, s.campaign.name);
    h << "</td><td>";
    OpenOrClosed(h, s.campaign);
    h << "</td><td>";
    ProgressBar(h, s);
    h << "</td><td class=\"num\">";
    h.number(static_cast<long long>(s.done)) << "</td><td class=\"num\">";
    h.number(static_cast<long long>(s.to_do)) << "</td><td class=\"num";
    // The class attribute is still open at this point: a count above zero adds "bad" to it, and
    // the next line closes it in both cases.
    if (s.failed) h << " bad";
    h << "\">";
    h.number(static_cast<long long>(s.failed)) << "</td><td class=\"num\">";
    h.number(static_cast<long long>(s.apart)) << "</td><td class=\"wide\">";
    TimeCell(h, s.campaign.made_at);
    h << " at ";
    StationLink(h, s.campaign.station);
    h << "</td></tr>\n";
  }
  h << "</tbody></table></div>\n<p class=\"muted\">Newest first. Progress is the pagers done out of those the "
       "campaign counts: the pagers in service or spare when it was made. Lost, broken and retired pagers are "
       "apart and do not count. A pager written since the campaign was made that holds its target is done.</p>\n";
  return PageAnswer(call, "Campaigns", h);
}

// Expects the route to have put the campaign's name in parts; at() throws if it is not there. The
// parameters are checked before the register is asked, so a bad limit costs no query.
Answer CampaignPage(DeskCall& call) {
  const std::string& name = call.parts.at(0);
  Page page;
  std::string why;
  if (!CampaignPageParams(call, page, &why)) return BadRequestPage(call, why);
  CampaignStatus s;
  if (RegisterOutcome got = CampaignStatusPage(call.reg, name, page.after, page.limit, s); !got.ok()) {
    // An unknown name is the caller's mistake and gets a not-found page; the other failures are
    // the register's own and go to the trouble page.
    if (got.result == RegisterResult::kUnknownCampaign) return NotFoundPage(call, "No campaign is named " + name + ".");
    return RegisterTroublePage(call, got);
  }
  const Campaign& c = s.campaign;
  Html h;
  h << "<dl class=\"facts\"><dt>State</dt><dd>";
  OpenOrClosed(h, c);
  if (c.closed()) {
    h << " at ";
    StationLink(h, c.closed_station);
  }
  h << "</dd><dt>Made</dt><dd>";
  TimeCell(h, c.made_at);
  h << " at ";
  StationLink(h, c.station);
  h << "</dd><dt>Changes</dt><dd><ul class=\"changes\">";
  for (const CampaignChange& change : c.changes) ChangeItem(h, change);
  h << "</ul></dd><dt>Progress</dt><dd>";
  ProgressBar(h, s);
  h << "</dd><dt>Pagers</dt><dd>";
  // These figures come from the status counts and not from the lengths of the tables below,
  // because the table of pagers to do holds just one page of them.
  h.text(std::to_string(s.done) + " done, " + std::to_string(s.to_do) + " to do, " + std::to_string(s.failed) +
         " failed, of " + std::to_string(s.counted()) + "; " + std::to_string(s.apart) + " apart")
      << "</dd></dl>\n";

  h << "<h2>To do</h2>\n";
  if (s.to_do_pagers.empty()) {
    h << "<p class=\"muted\">";
    // An empty table on the first page means that nothing is left, but after a given serial it
    // says merely that nothing follows it, hence the two wordings.
    h.text(page.after.empty() ? "No pager is left to do." : "No pager to do after " + page.after + ".") << "</p>\n";
  } else {
    h << "<div class=\"scroll\"><table><thead><tr><th>Pager</th><th>Holder</th><th class=\"wide\">Unit</th>"
         "<th class=\"wide\">Target</th><th>Last seen</th><th>Where</th><th>Being written</th></tr></thead><tbody>\n";
    for (const CampaignPager& p : s.to_do_pagers) {
      h << "<tr><td>";
      PagerLink(h, p.serial);
      h << "</td>";
      HolderCells(h, p);
      TargetCell(h, p.target);
      h << "<td>";
      TimeCell(h, p.last_seen);
      h << "</td><td>";
      StationLink(h, p.last_station);
      h << "</td><td>";
      // An empty writing station stands for no write under way; the time it began is shown only
      // beside a station.
      if (p.writing_station.empty()) {
        h << "<span class=\"muted\">no</span>";
      } else {
        StationLink(h, p.writing_station);
        h << " since ";
        TimeCell(h, p.writing_since);
      }
      h << "</td></tr>\n";
    }
    h << "</tbody></table></div>\n";
  }
  // The first link appears once the reader has moved past the start, the next link while the
  // register names a serial to go on from. With neither, the paragraph is left out.
  if (!s.next_after.empty() || !page.after.empty()) {
    h << "<p class=\"pages\">";
    if (!page.after.empty()) h.link(Url("/campaign/").segment(name), "First pagers");
    if (!s.next_after.empty()) {
      Url next = Url("/campaign/").segment(name);
      next.query("after", s.next_after);
      // Carries a limit other than the default into the next page, so a reader who asked for 25
      // keeps getting 25.
      if (page.limit != kCampaignPage) next.query("limit", std::to_string(page.limit));
      h.link(next, "Next pagers");
    }
    h << "</p>\n";
  }

  h << "<h2>Failed</h2>\n";
  if (s.failed_pagers.empty()) {
    h << "<p class=\"muted\">No write for this campaign has failed.</p>\n";
  } else {
    h << "<div class=\"scroll\"><table><thead><tr><th>Pager</th><th>Holder</th><th class=\"wide\">Unit</th>"
         "<th>Result</th><th>When</th><th>Where</th></tr></thead><tbody>\n";
    for (const CampaignPager& p : s.failed_pagers) {
      h << "<tr><td>";
      PagerLink(h, p.serial);
      h << "</td>";
      HolderCells(h, p);
      h << "<td class=\"bad\">";
      h.text(p.result) << "</td><td>";
      TimeCell(h, p.at);
      h << "</td><td>";
      StationLink(h, p.station);
      h << "</td></tr>\n";
    }
    h << "</tbody></table></div>\n";
  }

  // Unlike the two sections above, this one loses its heading too when it has no pagers.
  if (!s.apart_pagers.empty()) {
    h << "<h2>Apart</h2>\n<p class=\"muted\">Lost, broken or retired when the campaign was made: listed, not "
         "counted.</p>\n<div class=\"scroll\"><table><thead><tr><th>Pager</th><th>State</th><th>Holder</th>"
         "<th class=\"wide\">Unit</th><th>Last seen</th><th>Where</th></tr></thead><tbody>\n";
    for (const CampaignPager& p : s.apart_pagers) {
      h << "<tr><td>";
      PagerLink(h, p.serial);
      h << "</td><td>";
      h.text(p.state == ServiceState::kNone ? "-" : ServiceStateText(p.state)) << "</td>";
      HolderCells(h, p);
      h << "<td>";
      TimeCell(h, p.last_seen);
      h << "</td><td>";
      StationLink(h, p.last_station);
      h << "</td></tr>\n";
    }
    h << "</tbody></table></div>\n";
  }
  h << "<p class=\"muted\">";
  // Done pagers are not listed on this page, just counted; 1 takes the singular, 0 and the rest
  // the plural.
  h.text(std::to_string(s.done) + (s.done == 1 ? " pager is" : " pagers are") +
         " done: recorded so by a station, or written since the campaign was made and holding its target.")
      << "</p>\n";
  return PageAnswer(call, "Campaign " + name, h);
}

}  // namespace t726
