#include "desk/desk_routes.h"

#include "commands/json_document.h"


#include "desk/campaign_pages.h"
#include "desk/capcode_pages.h"
#include "desk/desk_api.h"
#include "desk/desk_metrics.h"
#include "desk/fleet_page.h"
#include "desk/page_frame.h"
#include "desk/pager_page.h"
#include "desk/station_pages.h"

namespace t726 {
namespace {

// /api/: every endpoint, with what it answers.
Answer ApiIndex(DeskCall&) {
  JsonDocument d{Json{{"endpoints", Json::array()}}, JsonDocument::Rows::kMember, "endpoints"};
  for (const DeskRoute& r : DeskRoutes())
    if (r.shown) d.value["endpoints"].push_back({{"path", r.shown}, {"answers", r.what}});
  Answer a;
  a.type = "application/json";
  a.body = d.text();
  return a;
}

Answer Stylesheet(DeskCall&) {
  Answer a;
  a.type = "text/css; charset=utf-8";
  a.body = DeskStylesheet();
  return a;
}

}  // namespace

const std::vector<DeskRoute>& DeskRoutes() {
  static const std::vector<DeskRoute> kRoutes = {
      {"fleet", "/", nullptr, nullptr, FleetPage, true},
      {"fleet_csv", "/fleet\\.csv", nullptr, nullptr, FleetCsv, false},
      {"pager", "/pager/([^/]+)", nullptr, nullptr, PagerPage, true},
      {"pager_image", "/pager/([^/]+)/(image)\\.(bin|c)", nullptr, nullptr, PagerImageDownload, false},
      {"pager_event_image", "/pager/([^/]+)/event/([0-9]{1,18})/(before|after)\\.(bin|c)", nullptr, nullptr,
       PagerImageDownload, false},
      {"capcode", "/capcode/([^/]+)", nullptr, nullptr, CapcodePage, true},
      {"free", "/free", nullptr, nullptr, FreePage, true},
      {"duplicates", "/duplicates", nullptr, nullptr, DuplicatesPage, true},
      {"groups", "/groups", nullptr, nullptr, GroupsPage, true},
      {"stations", "/stations", nullptr, nullptr, StationsPage, true},
      {"station", "/station/(.+)", nullptr, nullptr, StationPage, true},
      {"campaigns", "/campaigns", nullptr, nullptr, CampaignsPage, true},
      {"campaign", "/campaign/(.+)", nullptr, nullptr, CampaignPage, true},
      {"stylesheet", "/desk\\.css", nullptr, nullptr, Stylesheet, false},
      {"api", "/api/?", "/api/", "this list", ApiIndex, false},
      {"api_pagers", "/api/pagers", "/api/pagers?q=TEXT&sort=COLUMN&desc=1&after=SERIAL&limit=N",
       "the fleet a page at a time (register list --json, by serial without q or sort)", ApiPagers, false},
      {"api_pager", "/api/pager/([^/]+)", "/api/pager/SERIAL",
       "a pager: its state, capcodes, last image's settings and history", ApiPager, false},
      {"api_pager_history", "/api/pager/([^/]+)/history", "/api/pager/SERIAL/history",
       "a pager's events with the settings each changed (register history SERIAL --json)", ApiPagerHistory, false},
      {"api_capcode", "/api/capcode/([^/]+)", "/api/capcode/CAPCODE?after=SERIAL&limit=N",
       "who holds a capcode, has it reserved or lost it (register who CAPCODE --json)", ApiCapcode, false},
      {"api_free", "/api/free", "/api/free?range=FIRST-LAST&count=N",
       "the lowest free capcodes of a range (register free RANGE --count N --json)", ApiFree, false},
      {"api_duplicates", "/api/duplicates", "/api/duplicates",
       "individual capcodes held by more than one pager (register duplicates --json)", ApiDuplicates, false},
      {"api_groups", "/api/groups", "/api/groups", "the named group capcodes, the pagers that carry them, their names",
       ApiGroups, false},
      {"api_stations", "/api/stations", "/api/stations",
       "each station's last event, pagers verified today, per hour and failures", ApiStations, false},
      {"api_station", "/api/station/(.+)", "/api/station/NAME", "a station's latest events, newest first",
       ApiStation, false},
      {"api_campaigns", "/api/campaigns", "/api/campaigns",
       "every campaign with its progress (register campaigns --json)", ApiCampaigns, false},
      {"api_campaign", "/api/campaign/(.+)", "/api/campaign/NAME?after=SERIAL&limit=N",
       "a campaign's progress, the pagers to do a page at a time, failed and apart (register campaign status NAME "
       "--json)",
       ApiCampaign, false},
      {"metrics", "/metrics", "/metrics", "the fleet's figures in the Prometheus text format", MetricsAnswer, false},
  };
  return kRoutes;
}

std::string TwinPath(const std::string& path) { return path == "/" ? "/api/pagers" : "/api" + path; }

}  // namespace t726
