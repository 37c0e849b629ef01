// A campaign's status on the register of years of production (100,000
// pagers, 1,000,000 events; bench/fleet_register.h): the big group
// capcode that 41 % of the fleet carries moved to another, a quarter of
// its pagers done by the stations, some seen since by other commands, and
// `register campaign status` asked as the shell asks it (the counts, the
// first page of pagers to do, the failed and those apart). The
// register's calls timed in the process. SQLite and PostgreSQL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/fleet_register.h"
#include "bench/image_dir.h"
#include "register/campaigns.h"
#include "register/database.h"
#include "register/register.h"

namespace t726 {
namespace {

constexpr double kStatusMs = 100;
constexpr int kDoneEvery = 4;       // every fourth pager of the campaign done by a station
constexpr int kSeenSince = 500;     // pagers to do read since by another command
constexpr int kFailed = 50;

void RunCampaign(benchmark::State& state, bool postgres) {
  ImageDir dir;
  std::string location, why;
  Register reg;
  if (!fleet::OpenFleet(postgres, dir / "fleet.db", "fleet_campaign", reg, location, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  // Made after the fleet's last event; what the stations did since is
  // written straight into its rows, as their claims and results leave them.
  const std::time_t made = fleet::kStart + fleet::kEvents + 100;
  reg.wall_time = [made] { return made; };
  CampaignRequest request;
  request.name = "Big group moves";
  request.replace = {std::to_string(fleet::kBigGroup) + "=" + std::to_string(fleet::kBigGroup + 1)};
  CampaignMade made_now;
  double new_ms = fleet::BestMs(1, [&] { return NewCampaign(reg, request, made_now).ok(); });
  // A setting for the whole fleet: each pager's last image read.
  CampaignRequest everyone;
  everyone.name = "New channel";
  everyone.set = {"frequency_mhz=152.8400"};
  CampaignMade made_everyone;
  const double set_ms = fleet::BestMs(1, [&] { return NewCampaign(reg, everyone, made_everyone).ok(); });
  Database& db = *reg.db;
  const int64_t id = made_now.campaign.id;
  SqlError e = db.begin_write(10000, {});
  if (!e)
    e = db.run("UPDATE campaign_pagers SET status = 'done', result = 'verified', at = ?, station = 'bench2' WHERE "
               "campaign = ? AND CAST(serial AS INTEGER) % ? = 0",
               {int64_t(made + 10), id, int64_t(kDoneEvery)});
  if (!e)
    e = db.run("UPDATE campaign_pagers SET status = 'failed', result = 'verify failed', at = ?, station = 'bench3' "
               "WHERE campaign = ? AND serial IN (SELECT serial FROM campaign_pagers WHERE campaign = ? AND status = "
               "'to do' ORDER BY serial DESC LIMIT ?)",
               {int64_t(made + 20), id, id, int64_t(kFailed)});
  // Read since, each with its image (still the old one): every one is
  // looked at and stays to do.
  if (!e)
    e = db.run("INSERT INTO events (at, station, command, result, exit_status, serial_before, serial_after, "
               "image_after) SELECT ?, 'bench4', 'read', 'ok', 0, p.serial, p.serial, e.image_after FROM pagers p "
               "JOIN events e ON e.id = p.write_event WHERE p.serial IN (SELECT serial FROM campaign_pagers WHERE "
               "campaign = ? AND status = 'to do' ORDER BY serial LIMIT ?)",
               {int64_t(made + 30), id, int64_t(kSeenSince)});
  if (!e)
    e = db.run("UPDATE pagers SET last_seen = ? WHERE serial IN (SELECT serial FROM campaign_pagers WHERE campaign = "
               "? AND status = 'to do' ORDER BY serial LIMIT ?)",
               {int64_t(made + 30), id, int64_t(kSeenSince)});
  if (e) {
    db.rollback();
    state.SkipWithError(e.text.c_str());
    return;
  }
  if ((e = db.commit())) {
    state.SkipWithError(e.text.c_str());
    return;
  }
  db.run("ANALYZE");
  double status_ms = -1, list_ms = -1;
  CampaignStatus status;
  for (auto _ : state) {
    status_ms = fleet::BestMs(5, [&] {
      return CampaignStatusOf(reg, request.name, {100, ""}, status).ok() && status.to_do_pagers.size() == 100;
    });
    list_ms = fleet::BestMs(5, [&] {
      std::vector<CampaignStatus> all;
      return ListCampaigns(reg, all).ok() && all.size() == 2;
    });
  }
  if (new_ms < 0 || set_ms < 0 || status_ms < 0 || list_ms < 0) {
    state.SkipWithError("a campaign call failed");
    return;
  }
  const char* name = postgres ? "PostgreSQL" : "SQLite";
  std::printf("campaign (%s), on %d pagers and %d events, in the process:\n", name, fleet::kPagers, fleet::kEvents);
  std::printf("  made, %zu pagers and their targets: %.1f ms (no limit)\n", made_now.pagers, new_ms);
  std::printf("  made, a setting for all %zu pagers from their last images: %.1f ms (no limit)\n", made_everyone.pagers,
              set_ms);
  std::printf("  status, %zu done, %zu to do (%d seen since), %zu failed, a page of 100: %.1f ms (limit %.0f ms)%s\n",
              status.done, status.to_do, kSeenSince, status.failed, status_ms, kStatusMs,
              status_ms > kStatusMs ? ": over the limit" : "");
  std::printf("  campaigns, with the progress of each: %.1f ms (limit %.0f ms)%s\n", list_ms, kStatusMs,
              list_ms > kStatusMs ? ": over the limit" : "");
  state.counters["status_ms"] = status_ms;
  state.SetLabel(status_ms > kStatusMs || list_ms > kStatusMs ? "over the limit" : "within the limits");
}

void BM_CampaignSqlite(benchmark::State& state) { RunCampaign(state, false); }
void BM_CampaignPostgres(benchmark::State& state) { RunCampaign(state, true); }
BENCHMARK(BM_CampaignSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CampaignPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace t726
