// The register's questions as a script asks them, whole processes timed and
// measured from outside (wall time, peak resident memory) on a register of
// 100,000 pagers and 1,000,000 events with an image for every pager:
// `register list` (streamed: its memory must not grow with the register),
// one page of it, `who` of a group capcode 41,000 pagers hold, `duplicates`
// (read from what the register keeps) and `check` (every image read and
// hashed, one at a time). SQLite and PostgreSQL.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/fleet_register.h"
#include "bench/image_dir.h"
#include "bench/run_binary.h"
#include "register/register.h"
#include "tests/postgres_server.h"

namespace t726 {
namespace {

// A whole list costs what its rows cost; its memory is the program's own,
// whatever the register's size.
constexpr double kListMs = 1500, kListMib = 20;
constexpr double kPageMs = 50, kWhoMs = 50, kDuplicatesMs = 50;
constexpr double kCheckMs = 4000, kCheckMib = 20;

std::string Figure(double value, double limit, const char* unit) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f %s (limit %.0f %s)%s", value, unit, limit, unit,
                value > limit ? ": over the limit" : "");
  return text;
}

// The best time of `times` runs (the machine is shared), each started
// straight from here, and the peak memory of one more run through
// peak_memory; status -1 when one ended otherwise than with `expected`.
MeasuredRun Best(int times, const std::vector<std::string>& args, int expected = 0) {
  MeasuredRun best;
  best.ms = -1;
  for (int i = 0; i < times; ++i) {
    const double ms = RunMs(args, expected);
    if (ms < 0) return MeasuredRun{};
    if (best.ms < 0 || ms < best.ms) best.ms = ms;
  }
  const MeasuredRun measured = RunMeasured(args);
  if (measured.status != expected) return MeasuredRun{};
  best.status = measured.status;
  best.max_rss_mib = measured.max_rss_mib;
  return best;
}

void RunQueries(benchmark::State& state, bool postgres) {
  ImageDir dir;
  std::string location, why;
  {
    // Closed again before the program under measure opens it.
    Register reg;
    if (!fleet::OpenFleet(postgres, dir / "fleet.db", "fleet_queries", reg, location, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  const std::vector<std::string> at = {"--register", location};
  auto args = [&at](std::vector<std::string> a) {
    a.insert(a.begin(), "register");
    a.insert(a.end(), at.begin(), at.end());
    return a;
  };
  MeasuredRun start, list, page, who, duplicates, check;
  for (auto _ : state) {
    start = Best(5, {"--version"});
    list = Best(3, args({"list"}));
    page = Best(10, args({"list", "--limit", "50", "--after", fleet::Serial(fleet::kPagers / 2)}));
    who = Best(10, args({"who", std::to_string(fleet::kBigGroup)}));
    duplicates = Best(10, args({"duplicates"}));
    check = Best(2, args({"check"}));
  }
  if (list.status != 0 || page.status != 0 || who.status != 0 || duplicates.status != 0 || check.status != 0) {
    state.SkipWithError("a register question failed");
    return;
  }
  const char* name = postgres ? "PostgreSQL" : "SQLite";
  std::printf("register queries (%s), whole processes on %d pagers, %d events, %d images; start-up %.1f ms:\n", name,
              fleet::kPagers, fleet::kEvents, fleet::kPagers, start.ms);
  std::printf("  list of every pager: %s, peak memory %s\n", Figure(list.ms, kListMs, "ms").c_str(),
              Figure(list.max_rss_mib, kListMib, "MiB").c_str());
  std::printf("  list --limit 50 --after: %s\n", Figure(page.ms, kPageMs, "ms").c_str());
  std::printf("  who of a group capcode %d pagers hold: %s\n", fleet::kBigGroupPagers,
              Figure(who.ms, kWhoMs, "ms").c_str());
  std::printf("  duplicates: %s\n", Figure(duplicates.ms, kDuplicatesMs, "ms").c_str());
  std::printf("  check: %s, peak memory %s\n", Figure(check.ms, kCheckMs, "ms").c_str(),
              Figure(check.max_rss_mib, kCheckMib, "MiB").c_str());
  state.counters["list_ms"] = list.ms;
  state.counters["list_mib"] = list.max_rss_mib;
  state.counters["page_ms"] = page.ms;
  state.counters["who_ms"] = who.ms;
  state.counters["duplicates_ms"] = duplicates.ms;
  state.counters["check_ms"] = check.ms;
  state.counters["check_mib"] = check.max_rss_mib;
  const bool over = list.ms > kListMs || list.max_rss_mib > kListMib || page.ms > kPageMs || who.ms > kWhoMs ||
                    duplicates.ms > kDuplicatesMs ||
                    check.ms > kCheckMs || check.max_rss_mib > kCheckMib;
  state.SetLabel(over ? "over the limit" : "within the limits");
}

void BM_RegisterQueriesSqlite(benchmark::State& state) { RunQueries(state, false); }
void BM_RegisterQueriesPostgres(benchmark::State& state) { RunQueries(state, true); }
BENCHMARK(BM_RegisterQueriesSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RegisterQueriesPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace t726
