// The register's part of a write (the reservation before EWEN and the
// finish after the verify) on SQLite and on PostgreSQL, and the questions
// who, free and history on a register of 100,000 pagers and 1,000,000
// events with an image for every pager (bench/fleet_register.h). Each figure
// is printed beside its limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/fleet_register.h"
#include "bench/image_dir.h"
#include "image/layout.h"
#include "image/settings_table.h"
#include "register/content_hash.h"
#include "register/database.h"
#include "register/queries.h"
#include "register/register.h"
#include "tests/postgres_server.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

using fleet::kEvents;
using fleet::kPagers;
using fleet::Serial;

// "3.2 ms (limit 10 ms)", or "... over the limit".
std::string AgainstLimit(double ms, double limit_ms) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f ms (limit %.0f ms)%s", ms, limit_ms, ms > limit_ms ? ": over the limit" : "");
  return text;
}

double MeanMs(int times, const std::function<bool()>& once) {
  double total = 0;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!once()) return -1;
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  return total / times;
}

// Where each benchmark's register is: a file, or a fresh database.
bool Location(bool postgres, const ImageDir& dir, const std::string& name, std::string& location,
              std::string& why) {
  if (!postgres) {
    location = dir / (name + ".db");
    return true;
  }
  PostgresServer* server = PostgresServer::Get(&why);
  if (server == nullptr) return false;
  location = server->FreshDatabase(name);
  return true;
}

void RunFleet(benchmark::State& state, bool postgres) {
  ImageDir dir;
  std::string location, why;
  if (!Location(postgres, dir, "fleet", location, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  RegisterOptions o;
  o.location = location;
  o.create = true;
  o.station = "bench1";
  Register reg;
  RegisterOutcome opened = OpenRegister(o, reg);
  if (!opened.ok()) {
    state.SkipWithError(RegisterOutcomeText(opened).c_str());
    return;
  }
  const auto built = std::chrono::steady_clock::now();
  if (!fleet::Build(reg, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const double build_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count();
  const double write_limit = postgres ? 20 : 10;
  double write_ms = 0, who_ms = 0, free_ms = 0, history_ms = 0, free_dense_ms = 0;
  double gap_ms = 0, first_dense_write_ms = 0, dense_write_ms = 0, hole_write_ms = 0;
  for (auto _ : state) {
    int n = 0;
    // A new pager from a range whose first thousand are handed out.
    write_ms = MeanMs(50, [&] {
      return WritePager(reg, std::to_string(90'000'000 + n++), 0, {{1, 1'099'000, 1'199'999}}).ok();
    });
    int k = 0;
    who_ms = MeanMs(200, [&] {
      std::vector<CapcodeHolder> holders;
      return WhoHolds(reg, uint32_t(1'000'000 + (k++ * 7919) % kPagers), holders).ok() && !holders.empty();
    });
    free_ms = MeanMs(50, [&] {
      std::vector<uint32_t> free;
      return ListFree(reg, {1'099'000, 1'199'999}, 10, free).ok() && free.size() == 10;
    });
    free_dense_ms = MeanMs(5, [&] {
      std::vector<uint32_t> free;
      return ListFree(reg, {1'000'000, 1'199'999}, 10, free).ok() && free.size() == 10;
    });
    // next: from a range whose first 100,000 are held: the gap query alone
    // (on a range with no mark yet, so it walks the whole taken start), the
    // first write of the range (the same walk, then its mark), the writes
    // after it.
    gap_ms = MeanMs(5, [&] {
      std::vector<uint32_t> free;
      return ListFree(reg, {1'000'000, 1'199'998}, 1, free).ok() && free.size() == 1;
    });
    first_dense_write_ms = MeanMs(1, [&] {
      return WritePager(reg, std::to_string(91'000'000 + n++), 0, {{1, 1'000'000, 1'199'999}}).ok();
    });
    dense_write_ms = MeanMs(50, [&] {
      return WritePager(reg, std::to_string(91'000'000 + n++), 0, {{1, 1'000'000, 1'199'999}}).ok();
    });
    // A pager deep in the taken start given another capcode lets its own
    // go: the next write takes it, the one after goes on from the mark.
    hole_write_ms = MeanMs(10, [&] {
      static int moved = 0;
      if (!WritePager(reg, Serial(100 + moved), uint32_t(3'000'000 + moved)).ok()) return false;
      ++moved;
      WriteTicket t;
      return WritePager(reg, std::to_string(91'000'000 + n++), 0, {{1, 1'000'000, 1'199'999}}, WriteEnding::kVerified,
                        &t).ok() &&
             t.capcodes[0] == uint32_t(1'000'100 + moved - 1) &&
             WritePager(reg, std::to_string(91'000'000 + n++), 0, {{1, 1'000'000, 1'199'999}}).ok();
    }) / 3;
    history_ms = MeanMs(100, [&] {
      std::vector<HistoryEvent> events;
      return PagerHistory(reg, Serial((k++ * 7919) % kPagers), events).ok() && events.size() == 10;
    });
    if (write_ms < 0 || who_ms < 0 || free_ms < 0 || history_ms < 0 || free_dense_ms < 0 || gap_ms < 0 ||
        first_dense_write_ms < 0 || dense_write_ms < 0 || hole_write_ms < 0)
      state.SkipWithError("a register call failed");
  }
  state.counters["pagers"] = kPagers;
  state.counters["events"] = kEvents;
  state.counters["build_s"] = build_s;
  state.counters["write_ms"] = write_ms;
  state.counters["who_ms"] = who_ms;
  state.counters["free_ms"] = free_ms;
  state.counters["history_ms"] = history_ms;
  state.counters["free_after_100k_ms"] = free_dense_ms;
  state.counters["gap_query_ms"] = gap_ms;
  state.counters["next_first_write_ms"] = first_dense_write_ms;
  state.counters["next_write_ms"] = dense_write_ms;
  state.counters["next_write_with_hole_ms"] = hole_write_ms;
  std::printf("register (%s): write (reserve + finish) %s\n", postgres ? "PostgreSQL" : "SQLite",
              AgainstLimit(write_ms, write_limit).c_str());
  std::printf("register (%s): who %s, free %s, history %s\n", postgres ? "PostgreSQL" : "SQLite",
              AgainstLimit(who_ms, 50).c_str(), AgainstLimit(free_ms, 50).c_str(),
              AgainstLimit(history_ms, 50).c_str());
  std::printf("register (%s): free past 100,000 capcodes handed out %s\n", postgres ? "PostgreSQL" : "SQLite",
              AgainstLimit(free_dense_ms, 50).c_str());
  std::printf("register (%s): next: past 100,000 capcodes taken: the gap query %s, the range's first write %s, "
              "each write after it %s\n",
              postgres ? "PostgreSQL" : "SQLite", AgainstLimit(gap_ms, write_limit).c_str(),
              AgainstLimit(first_dense_write_ms, write_limit).c_str(), AgainstLimit(dense_write_ms, write_limit).c_str());
  std::printf("register (%s): next: with capcodes let go deep in the taken start, each write %s\n",
              postgres ? "PostgreSQL" : "SQLite", AgainstLimit(hole_write_ms, write_limit).c_str());
  const bool over = write_ms > write_limit || who_ms > 50 || free_ms > 50 || history_ms > 50 || free_dense_ms > 50 ||
                    gap_ms > write_limit || first_dense_write_ms > write_limit || dense_write_ms > write_limit ||
                    hole_write_ms > write_limit;
  state.SetLabel(over ? "over the limit" : "within the limits");
}

void BM_RegisterSqlite(benchmark::State& state) { RunFleet(state, false); }
void BM_RegisterPostgres(benchmark::State& state) { RunFleet(state, true); }
BENCHMARK(BM_RegisterSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RegisterPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace t726
