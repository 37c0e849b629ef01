// The fleet's part of the register on the register of years of production
// (100,000 pagers, 1,000,000 events; bench/fleet_register.h): listing the
// named groups with the pagers that carry them, and a capcode plan of
// 10,000 rows imported (checked whole, applied in one transaction) and
// imported again from its export (nothing changes). The register's calls
// as the shell makes them, timed in the process. SQLite and PostgreSQL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/fleet_register.h"
#include "bench/image_dir.h"
#include "register/capcode_plan.h"
#include "register/fleet.h"
#include "register/register.h"
#include "tests/postgres_server.h"

namespace t726 {
namespace {

constexpr double kGroupsMs = 100, kPlanMs = 2000;
constexpr int kNamedGroups = 20;    // 2000000-2000019, 1,000 pagers each in capcode4
constexpr int kPlanPagers = 5'000;  // two slots each: 10,000 rows

std::string Figure(double value, double limit) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f ms (limit %.0f ms)%s", value, limit, value > limit ? ": over the limit" : "");
  return text;
}

void RunFleet(benchmark::State& state, bool postgres) {
  ImageDir dir;
  std::string location, why;
  Register reg;
  if (!fleet::OpenFleet(postgres, dir / "fleet.db", "fleet_groups_plan", reg, location, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (int g = 0; g < kNamedGroups; ++g)
    if (!NameGroup(reg, uint32_t(2'000'000 + g), "Group " + std::to_string(g)).ok()) {
      state.SkipWithError("naming a group failed");
      return;
    }
  std::string plan = "serial,holder,unit,slot,capcode,group\n";
  for (int n = 0; n < kPlanPagers; ++n) {
    plan += fleet::Serial(n) + ",Holder " + std::to_string(n) + ",Unit " + std::to_string(n % 50) + ",1," +
            std::to_string(1'000'000 + n) + ",\n";
    plan += fleet::Serial(n) + ",Holder " + std::to_string(n) + ",Unit " + std::to_string(n % 50) + ",4," +
            std::to_string(2'000'000 + n % 100) + ",Group " + std::to_string(n % 100) + "\n";
  }
  double groups_ms = -1, names_ms = -1, import_ms = -1, again_ms = -1;
  size_t carriers = 0;
  std::string exported;
  for (auto _ : state) {
    groups_ms = fleet::BestMs(5, [&] {
      std::vector<GroupRow> groups;
      carriers = 0;
      if (!ListGroups(reg, groups).ok()) return false;
      for (const GroupRow& g : groups) carriers += g.carriers.size();
      return true;
    });
    names_ms = fleet::BestMs(5, [&] {
      std::vector<GroupRow> groups;
      return ListGroups(reg, groups, false).ok();
    });
    import_ms = fleet::BestMs(1, [&] {
      PlanImport out;
      return ImportPlan(reg, "plan.csv", plan, false, out).ok() && out.rows.size() == size_t(2 * kPlanPagers);
    });
    if (!ExportPlan(reg, exported).ok()) import_ms = -1;
    again_ms = fleet::BestMs(3, [&] {
      PlanImport out;
      return ImportPlan(reg, "plan.csv", exported, false, out).ok() && out.changes.empty();
    });
  }
  if (groups_ms < 0 || names_ms < 0 || import_ms < 0 || again_ms < 0) {
    state.SkipWithError("a fleet call failed");
    return;
  }
  const char* name = postgres ? "PostgreSQL" : "SQLite";
  std::printf("fleet (%s), on %d pagers and %d events, in the process:\n", name, fleet::kPagers, fleet::kEvents);
  std::printf("  groups, %d named, with the %zu pagers that carry them: %s\n", kNamedGroups, carriers,
              Figure(groups_ms, kGroupsMs).c_str());
  std::printf("  groups, names only: %s\n", Figure(names_ms, kGroupsMs).c_str());
  std::printf("  plan import of %d rows: %s\n", 2 * kPlanPagers, Figure(import_ms, kPlanMs).c_str());
  std::printf("  plan import of its export (nothing changes): %s\n", Figure(again_ms, kPlanMs).c_str());
  state.counters["groups_ms"] = groups_ms;
  state.counters["plan_import_ms"] = import_ms;
  const bool over = groups_ms > kGroupsMs || names_ms > kGroupsMs || import_ms > kPlanMs || again_ms > kPlanMs;
  state.SetLabel(over ? "over the limit" : "within the limits");
}

void BM_FleetSqlite(benchmark::State& state) { RunFleet(state, false); }
void BM_FleetPostgres(benchmark::State& state) { RunFleet(state, true); }
BENCHMARK(BM_FleetSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FleetPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace t726
