#include "desk/station_pages.h"

#include <cstdio>

#include "desk/html.h"
#include "desk/page_frame.h"
#include "register/pager_search.h"

namespace t726 {

Answer StationsPage(DeskCall& call) {
  std::vector<StationActivity> stations;
  if (RegisterOutcome got = StationsActivity(call.reg, call.now, stations); !got.ok())
    return RegisterTroublePage(call, got);
  Html h;
  if (stations.empty()) {
    h << "<p>No station has recorded anything yet.</p>\n";
    return PageAnswer(call, "Stations", h);
  }
  h << "<div class=\"scroll\"><table><thead><tr><th>Station</th><th>Last activity</th><th class=\"wide\">What</th>"
       "<th class=\"num\">Pagers today</th><th class=\"num\">Per hour</th><th class=\"num\">Failures today</th>"
       "</tr></thead><tbody>\n";
  for (const StationActivity& s : stations) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", s.pagers_per_hour);
    h << "<tr><td>";
    StationLink(h, s.station);
    h << "</td><td>";
    TimeCell(h, s.last_at);
    h << "</td><td class=\"wide\">";
    h.text(s.last_command + ": " + s.last_result + ", pager ");
    PagerLink(h, s.last_serial);
    h << "</td><td class=\"num\">";
    h.number(s.writes_today) << "</td><td class=\"num\">";
    h.text(rate) << "</td><td class=\"num";
    if (s.failures_today) h << " bad";
    h << "\">";
    h.number(s.failures_today) << "</td></tr>\n";
  }
  h << "</tbody></table></div>\n<p class=\"muted\">Today is since local midnight; pagers are verified writes, "
       "per hour from the station's first of the day (at least one hour); failures are events that ended with an "
       "exit status other than 0, and writes cut off.</p>\n";
  return PageAnswer(call, "Stations", h);
}

Answer StationPage(DeskCall& call) {
  const std::string& station = call.parts.at(0);
  std::vector<HistoryEvent> events;
  if (RegisterOutcome got = StationEvents(call.reg, station, kStationEvents, events); !got.ok())
    return RegisterTroublePage(call, got);
  if (events.empty()) return NotFoundPage(call, "No station " + station + " has recorded anything.");
  Html h;
  h << "<p>";
  h.text("The latest " + std::to_string(events.size()) + " events, newest first.") << "</p>\n";
  h << "<div class=\"scroll\"><table><thead><tr><th>Time</th><th>Pager</th><th>Command</th><th>Result</th>"
       "</tr></thead><tbody>\n";
  for (const HistoryEvent& e : events) {
    h << "<tr><td>";
    TimeCell(h, e.at);
    h << "</td><td>";
    PagerLink(h, e.serial_after == "unknown" ? e.serial_before : e.serial_after);
    h << "</td><td>";
    h.text(e.command) << "</td><td";
    if (e.exit_status != 0 || e.never_ended()) h << " class=\"bad\"";
    h << ">";
    h.text(e.result);
    if (!e.write_state.empty() && e.write_state != e.result) h.text(" [" + e.write_state + "]");
    h << "</td></tr>\n";
  }
  h << "</tbody></table></div>\n";
  return PageAnswer(call, "Station " + station, h);
}

}  // namespace t726
