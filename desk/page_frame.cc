#include "desk/page_frame.h"

#include "commands/backup.h"
#include "platform/local_time.h"

namespace t726 {
namespace {

// A campaign's bar: a thick top border rather than a background, since
// browsers leave backgrounds out of print; one width class per whole per
// cent, since the policy lets no style attribute through.
std::string BarRules() {
  std::string css =
      ".bar { display: inline-flex; vertical-align: middle; width: 12rem; max-width: 50vw; "
      "border: 1px solid var(--ink); }\n"
      ".bar > span { display: block; height: 0; border-top: 0.8rem solid #1a7f37; }\n"
      ".bar > span.failed { border-top-color: #cf222e; }\n"
      ".progress { white-space: nowrap; }\n";
  for (int w = 0; w <= 100; ++w) css += ".bar > .w" + std::to_string(w) + " { width: " + std::to_string(w) + "%; }\n";
  return css;
}

}  // namespace

const char* DeskStylesheet() {
  static const std::string kSheet = std::string(R"css(:root { --ink: #1b1f23; --muted: #59636e; --line: #d0d7de; --band: #f6f8fa; --accent: #0b5cad; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, sans-serif; color: var(--ink); background: #fff; }
header { background: #12324f; padding: 0.5rem 1rem; }
header nav a { color: #fff; margin-right: 1rem; text-decoration: none; white-space: nowrap; }
header nav a:hover { text-decoration: underline; }
main { padding: 0.5rem 1rem 2rem; max-width: 78rem; }
h1 { font-size: 1.4rem; margin: 0.6rem 0; }
h2 { font-size: 1.1rem; margin: 1.4rem 0 0.4rem; }
a { color: var(--accent); }
table { border-collapse: collapse; width: 100%; margin: 0.4rem 0; }
th, td { text-align: left; padding: 0.3rem 0.5rem; border-bottom: 1px solid var(--line); vertical-align: top; }
th { background: var(--band); font-weight: 600; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
.scroll { overflow-x: auto; }
form.search { display: flex; gap: 0.5rem; flex-wrap: wrap; margin: 0.5rem 0; }
form.search input[type=search], form.search input[type=text] { flex: 1 1 14rem; padding: 0.4rem; font-size: 1rem; }
form.search button { padding: 0.4rem 1rem; font-size: 1rem; }
.pages { margin: 0.6rem 0; color: var(--muted); }
.pages a { margin-right: 1rem; }
.muted { color: var(--muted); }
.state-verified { color: #1a7f37; }
.state-write-cut-off, .state-being-written, .bad { color: #cf222e; font-weight: 600; }
progress { width: 12rem; max-width: 60vw; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.2rem 1rem; margin: 0.4rem 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; }
table.narrow { width: auto; min-width: 20rem; }
dl.settings { columns: 3 17rem; column-gap: 2rem; margin: 0.4rem 0; }
dl.settings div { display: flex; justify-content: space-between; gap: 1rem; break-inside: avoid;
  border-bottom: 1px solid var(--line); padding: 0.15rem 0; }
dl.settings dt { color: var(--muted); }
dl.settings dd { margin: 0; font-variant-numeric: tabular-nums; }
ul.changes { margin: 0; padding-left: 1.1rem; }
footer { color: var(--muted); font-size: 0.85rem; padding: 1rem; border-top: 1px solid var(--line); }
@media (max-width: 40rem) {
  body { font-size: 14px; }
  th, td { padding: 0.25rem 0.3rem; }
  .wide { display: none; }
}
@media print {
  header, form.search, .pages, footer nav { display: none; }
  a { color: inherit; text-decoration: none; }
  main { max-width: none; padding: 0; }
  th { background: none; }
  .scroll { overflow: visible; }
}
)css") + BarRules();
  return kSheet.c_str();
}

Answer PageAnswer(const DeskCall& call, std::string_view title, const Html& body, int status) {
  Html h;
  h << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  h.text(title) << " - t726prog desk</title><link rel=\"stylesheet\" href=\"/desk.css\"></head>\n<body><header><nav>"
                   "<a href=\"/\">Fleet</a><a href=\"/groups\">Groups</a><a href=\"/free\">Free capcodes</a><a href=\"/stations\">Stations</a>"
                   "<a href=\"/campaigns\">Campaigns</a>"
                   "<a href=\"/duplicates\">Duplicates</a><a href=\"/api/\">API</a></nav></header>\n<main><h1>";
  h.text(title) << "</h1>\n" << body << "</main>\n<footer>";
  if (!call.twin.empty()) {
    h << "<a";
    h.attr("href", call.twin) << ">This page as JSON</a>. ";
  }
  h << "Register ";
  h.text(call.reg.location) << ", read only. Shown ";
  TimeCell(h, call.now);
  h << ".</footer>\n</body></html>\n";
  Answer a;
  a.status = status;
  a.body = h.take();
  return a;
}

Answer NotFoundPage(const DeskCall& call, std::string_view what) {
  Html h;
  h << "<p>";
  h.text(what) << "</p><p><a href=\"/\">The fleet</a></p>";
  return PageAnswer(call, "Not found", h, 404);
}

Answer BadRequestPage(const DeskCall& call, std::string_view what) {
  Html h;
  h << "<p>";
  h.text(what) << "</p>";
  return PageAnswer(call, "Cannot show that", h, 400);
}

Answer RegisterTroublePage(DeskCall& call, const RegisterOutcome& outcome) {
  Html h;
  if (outcome.result == RegisterResult::kUnknownPager) {
    h << "<p>";
    h.text(outcome.reason) << ".</p><p><a href=\"/\">The fleet</a></p>";
    return PageAnswer(call, "Not in the register", h, 404);
  }
  const bool gone = outcome.result == RegisterResult::kUnavailable || outcome.result == RegisterResult::kBusy;
  if (gone) call.register_lost = true;
  h << "<p>";
  h.text(RegisterOutcomeText(outcome))
      << ".</p><p>The desk asks the register again at the next request: reload the page when it is back.</p>";
  return PageAnswer(call, gone ? "The register cannot be reached" : "The register failed", h, gone ? 503 : 500);
}

void TimeCell(Html& h, std::time_t when) {
  if (when == 0) {
    h << "<span class=\"muted\">never</span>";
    return;
  }
  h << "<time";
  h.attr("datetime", IsoTime(when)) << ">";
  h.text(LocalTime(when)) << "</time>";
}

void PagerLink(Html& h, const std::string& serial) {
  if (serial.empty() || serial == "unknown") {
    h.text(serial.empty() ? "-" : serial);
    return;
  }
  h.link(Url("/pager/").segment(serial), serial);
}

void CapcodeLink(Html& h, uint32_t capcode) {
  h.link(Url("/capcode/").segment(std::to_string(capcode)), std::to_string(capcode));
}

void StationLink(Html& h, const std::string& station) {
  if (station.empty()) {
    h << "-";
    return;
  }
  h.link(Url("/station/").segment(station), station);
}

}  // namespace t726
