#include "desk/desk_metrics.h"

#include <chrono>
#include <cstdio>

#include "desk/html.h"
#include "desk/page_frame.h"
#include "register/campaigns.h"
#include "register/pager_search.h"

namespace t726 {
namespace {

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", s);
  return text;
}

std::string Ratio(size_t part, size_t whole) {
  if (whole == 0) return "1";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", double(part) / double(whole));
  return text;
}

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

void DeskStats::count(const std::string& route, int status, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  Route& r = routes_[route];
  ++r.by_status[status];
  ++r.requests;
  r.seconds += seconds;
}

std::map<std::string, DeskStats::Route> DeskStats::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return routes_;
}

Answer MetricsAnswer(DeskCall& call) {
  static const std::vector<NumberRange> kNone;
  static const DeskStats kNothing;
  const std::vector<NumberRange>& ranges = call.ranges ? *call.ranges : kNone;
  const DeskStats& stats = call.stats ? *call.stats : kNothing;
  const auto start = std::chrono::steady_clock::now();
  RegisterFigures figures;
  if (RegisterOutcome got = ReadRegisterFigures(call.reg, figures); !got.ok()) {
    Answer a = RegisterTroublePage(call, got);
    a.type = "text/plain; charset=utf-8";
    a.body = "# " + RegisterOutcomeText(got) + "\n";
    return a;
  }
  std::vector<int64_t> free(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (RegisterOutcome got = CountFree(call.reg, ranges[i], free[i]); !got.ok()) {
      Answer a = RegisterTroublePage(call, got);
      a.type = "text/plain; charset=utf-8";
      a.body = "# " + RegisterOutcomeText(got) + "\n";
      return a;
    }
  }
  std::vector<CampaignStatus> campaigns;
  if (RegisterOutcome got = ListCampaigns(call.reg, campaigns); !got.ok()) {
    Answer a = RegisterTroublePage(call, got);
    a.type = "text/plain; charset=utf-8";
    a.body = "# " + RegisterOutcomeText(got) + "\n";
    return a;
  }
  const double query_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string out;
  Family(out, "t726_pagers", "gauge", "Pagers in the register by state.");
  for (const auto& [state, count] : figures.pagers_by_state)
    out += "t726_pagers{state=\"" + EscapeMetricLabel(state) + "\"} " + std::to_string(count) + "\n";
  Family(out, "t726_writes_total", "counter", "Writes the register recorded, by station and how they ended.");
  for (const RegisterFigures::Writes& w : figures.writes)
    out += "t726_writes_total{station=\"" + EscapeMetricLabel(w.station) + "\",result=\"" +
           EscapeMetricLabel(w.result) + "\"} " + std::to_string(w.count) + "\n";
  Family(out, "t726_free_capcodes", "gauge", "Capcodes of a range that next: can still hand out: none holds, reserves, keeps or plans them.");
  for (size_t i = 0; i < ranges.size(); ++i)
    out += "t726_free_capcodes{range=\"" + EscapeMetricLabel(RangeText(ranges[i])) + "\"} " + std::to_string(free[i]) +
           "\n";
  Family(out, "t726_campaign_pagers", "gauge",
         "Pagers of each campaign by where they stand: done, to do, failed, and apart (not counted).");
  for (const CampaignStatus& c : campaigns) {
    const std::string label = "t726_campaign_pagers{campaign=\"" + EscapeMetricLabel(c.campaign.name) + "\",status=\"";
    out += label + "done\"} " + std::to_string(c.done) + "\n";
    out += label + "to do\"} " + std::to_string(c.to_do) + "\n";
    out += label + "failed\"} " + std::to_string(c.failed) + "\n";
    out += label + "apart\"} " + std::to_string(c.apart) + "\n";
  }
  Family(out, "t726_campaign_done_ratio", "gauge",
         "Share of the pagers a campaign counts that are done (1 when it counts none).");
  for (const CampaignStatus& c : campaigns)
    out += "t726_campaign_done_ratio{campaign=\"" + EscapeMetricLabel(c.campaign.name) + "\"} " +
           Ratio(c.done, c.counted()) + "\n";
  Family(out, "t726_campaign_open", "gauge", "1 for a campaign stations still work on, 0 once it is closed.");
  for (const CampaignStatus& c : campaigns)
    out += "t726_campaign_open{campaign=\"" + EscapeMetricLabel(c.campaign.name) + "\"} " +
           (c.campaign.closed() ? "0" : "1") + "\n";
  Family(out, "t726_register_query_seconds", "gauge", "Time the register took to answer this scrape's queries.");
  out += "t726_register_query_seconds " + Seconds(query_seconds) + "\n";
  const auto routes = stats.snapshot();
  Family(out, "t726_desk_requests_total", "counter", "Requests the desk answered, by page and status.");
  for (const auto& [route, r] : routes)
    for (const auto& [status, count] : r.by_status)
      out += "t726_desk_requests_total{page=\"" + EscapeMetricLabel(route) + "\",status=\"" +
             std::to_string(status) + "\"} " + std::to_string(count) + "\n";
  Family(out, "t726_desk_request_seconds", "summary", "Time the desk took to answer requests, by page.");
  for (const auto& [route, r] : routes) {
    const std::string label = "{page=\"" + EscapeMetricLabel(route) + "\"}";
    out += "t726_desk_request_seconds_sum" + label + " " + Seconds(r.seconds) + "\n";
    out += "t726_desk_request_seconds_count" + label + " " + std::to_string(r.requests) + "\n";
  }
  Answer a;
  a.type = "text/plain; version=0.0.4; charset=utf-8";
  a.body = std::move(out);
  return a;
}

}  // namespace t726
