#include "desk/desk_routes.h"

#include <nlohmann/json.hpp>

#include "desk/capcode_pages.h"
#include "desk/desk_metrics.h"
#include "desk/fleet_page.h"
#include "desk/page_frame.h"
#include "desk/pager_page.h"
#include "desk/station_pages.h"

namespace t726 {
namespace {

// /api/: every endpoint, with what it answers.
Answer ApiIndex(DeskCall&) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const DeskRoute& r : DeskRoutes())
    if (r.shown) list.push_back({{"path", r.shown}, {"answers", r.what}});
  Answer a;
  a.type = "application/json";
  a.body = nlohmann::ordered_json{{"endpoints", list}}.dump(2) + "\n";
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
      {"fleet", "/", nullptr, nullptr, FleetPage, false},
      {"fleet_csv", "/fleet\\.csv", nullptr, nullptr, FleetCsv, false},
      {"pager", "/pager/([^/]+)", nullptr, nullptr, PagerPage, false},
      {"pager_image", "/pager/([^/]+)/(image)\\.(bin|c)", nullptr, nullptr, PagerImageDownload, false},
      {"pager_event_image", "/pager/([^/]+)/event/([0-9]{1,18})/(before|after)\\.(bin|c)", nullptr, nullptr,
       PagerImageDownload, false},
      {"capcode", "/capcode/([^/]+)", nullptr, nullptr, CapcodePage, false},
      {"free", "/free", nullptr, nullptr, FreePage, false},
      {"duplicates", "/duplicates", nullptr, nullptr, DuplicatesPage, false},
      {"stations", "/stations", nullptr, nullptr, StationsPage, false},
      {"station", "/station/(.+)", nullptr, nullptr, StationPage, false},
      {"stylesheet", "/desk\\.css", nullptr, nullptr, Stylesheet, false},
      {"api", "/api/?", "/api/", "this list", ApiIndex, false},
      {"metrics", "/metrics", "/metrics", "the fleet's figures in the Prometheus text format", MetricsAnswer, false},
  };
  return kRoutes;
}

std::string TwinPath(const std::string& path) { return path == "/" ? "/api/pagers" : "/api" + path; }

}  // namespace t726
