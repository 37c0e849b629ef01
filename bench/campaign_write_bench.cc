// The register's part of a station's campaign write on the register of
// years of production (100,000 pagers, 1,000,000 events;
// bench/fleet_register.h): a group capcode 1,000 pagers carry moved to
// another, and for each pager put on the calls a station makes of the
// register, in its order: the campaign looked up, the pager's row of it,
// the write begun with its claim, the holder for its line, the write ended
// verified with the claim given back and the row done. The cable's part is
// not timed. SQLite and PostgreSQL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/fleet_register.h"
#include "bench/image_dir.h"
#include "image/checksum.h"
#include "image/identity.h"
#include "register/campaign_claims.h"
#include "register/campaigns.h"
#include "register/register.h"

namespace t726 {
namespace {

constexpr uint32_t kGroup = 2'000'007;  // capcode4 of every pager n with n % 100 == 7
constexpr uint32_t kNewGroup = 2'050'007;
constexpr int kWrites = 50;

// Pager n as the fleet's register holds it: its capcodes in their slots.
Image FleetPager(int n, uint32_t capcode4) {
  Image image = PagerImage(fleet::Serial(n), uint32_t(1'000'000 + n));
  StoreAddress(image.data, SettingNamed("capcode4").slot, capcode4);
  StoreAddress(image.data, SettingNamed("capcode5").slot, uint32_t(2'000'500 + n % 7));
  StoreAddress(image.data, SettingNamed("capcode6").slot, n % 100 < 41 ? fleet::kBigGroup : 0);
  RefreshChecksums(image);
  return image;
}

// One pager through the register as station --campaign takes it; false
// when a call fails or the campaign's row does not end done.
bool CampaignWrite(Register& reg, const std::string& name, int n) {
  const std::string serial = fleet::Serial(n);
  const Image before = FleetPager(n, kGroup), after = FleetPager(n, kNewGroup);
  CampaignRef campaign;
  if (!FindCampaignToWrite(reg, name, campaign).ok()) return false;
  // The read before it asks nothing of the register: the write's event
  // keeps what it found.
  PagerRecord known;
  CampaignTarget target;
  if (!FindCampaignPager(reg, campaign, serial, target).ok() || !target.concerned) return false;
  WriteStart start;
  start.command = "station";
  start.serial_before = start.serial_written = serial;
  start.image = after;
  start.campaign = campaign;
  WriteTicket ticket;
  if (!BeginWrite(reg, start, ticket).ok()) return false;
  if (!FindPager(reg, serial, known).ok()) return false;
  WriteFinish finish;
  finish.result = "ok";
  finish.serial_after = serial;
  finish.before = before;
  finish.written = after;
  if (!FinishWrite(reg, ticket, finish).ok()) return false;
  return FindCampaignPager(reg, campaign, serial, target).ok() && target.status == kCampaignDone;
}

void RunCampaignWrite(benchmark::State& state, bool postgres) {
  ImageDir dir;
  std::string location, why;
  Register reg;
  if (!fleet::OpenFleet(postgres, dir / "fleet.db", "fleet_campaign_write", reg, location, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::time_t made = fleet::kStart + fleet::kEvents + 100;
  reg.wall_time = [made] { return made; };
  CampaignRequest request;
  request.name = "Group 7 moves";
  request.replace = {std::to_string(kGroup) + "=" + std::to_string(kNewGroup)};
  CampaignMade made_now;
  if (RegisterOutcome out = NewCampaign(reg, request, made_now); !out.ok()) {
    state.SkipWithError(RegisterOutcomeText(out).c_str());
    return;
  }
  const double limit = postgres ? 25 : 15;
  double mean_ms = -1, worst_ms = 0;
  for (auto _ : state) {
    double total = 0;
    for (int k = 0; k < kWrites; ++k) {
      // The campaign's pagers far apart in the fleet, each written once.
      const int n = 7 + 100 * ((k * 37) % 1000);
      const auto start = std::chrono::steady_clock::now();
      if (!CampaignWrite(reg, request.name, n)) {
        state.SkipWithError("a campaign write's register call failed");
        return;
      }
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      total += ms;
      if (ms > worst_ms) worst_ms = ms;
    }
    mean_ms = total / kWrites;
  }
  const char* name = postgres ? "PostgreSQL" : "SQLite";
  std::printf("campaign write (%s), on %d pagers and %d events, %zu pagers in the campaign, in the process:\n", name,
              fleet::kPagers, fleet::kEvents, made_now.pagers);
  std::printf("  the register's part of a pager's write, %d pagers: %.2f ms each (limit %.0f ms)%s; the slowest "
              "%.2f ms\n",
              kWrites, mean_ms, limit, mean_ms > limit ? ": over the limit" : "", worst_ms);
  state.counters["campaign_write_ms"] = mean_ms;
  state.SetLabel(mean_ms > limit ? "over the limit" : "within the limits");
}

void BM_CampaignWriteSqlite(benchmark::State& state) { RunCampaignWrite(state, false); }
void BM_CampaignWritePostgres(benchmark::State& state) { RunCampaignWrite(state, true); }
BENCHMARK(BM_CampaignWriteSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CampaignWritePostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace t726
