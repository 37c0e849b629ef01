// The desk on a register of 100,000 pagers and 1,000,000 events, SQLite and
// PostgreSQL: every page and API answer with 16 clients at once (median
// under 50 ms, 99th percentile under 200 ms), /metrics under 100 ms, and
// the server's memory over 100,000 requests. Each figure beside its limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/fleet_register.h"
#include "bench/image_dir.h"
#include "register/campaigns.h"
#include "tests/desk_rig.h"
#include "tests/postgres_server.h"

namespace t726 {
namespace {

constexpr int kClients = 16;
constexpr char kBigCampaign[] = "Big group moves";
using fleet::kPagers;

// A process's resident memory, in MiB.
double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

struct Timings {
  std::vector<double> ms;
  int failed = 0;
  double at(double q) {
    if (ms.empty()) return -1;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
  }
};

// `per_client` requests from each of kClients clients at once, cycling
// through `targets`.
Timings Load(int port, const std::vector<std::string>& targets, int per_client) {
  Timings t;
  std::mutex lock;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      std::vector<double> client_ms;
      int failed = 0;
      for (int i = 0; i < per_client; ++i) {
        const std::string& target = targets[size_t(c * per_client + i) % targets.size()];
        const auto start = std::chrono::steady_clock::now();
        if (HttpGet(port, target).status != 200) ++failed;
        client_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      std::lock_guard<std::mutex> g(lock);
      t.ms.insert(t.ms.end(), client_ms.begin(), client_ms.end());
      t.failed += failed;
    });
  for (std::thread& c : clients) c.join();
  return t;
}

void RunDeskBench(benchmark::State& state, bool postgres) {
  ImageDir dir;
  std::string location, why;
  {
    // Closed again before the program under measure opens it.
    Register reg;
    if (!fleet::OpenFleet(postgres, dir / "fleet.db", "desk_fleet", reg, location, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    // Campaigns as a fleet keeps them: the big group moving (41,000
    // pagers to do), and a closed one of 1,000 pagers.
    for (const auto& [name, replace] : {std::pair<const char*, const char*>{kBigCampaign, "2001000=2001001"},
                                        {"Ward group moves", "2000050=2000150"}}) {
      CampaignRequest request;
      request.name = name;
      request.replace = {replace};
      CampaignMade made;
      if (RegisterOutcome got = NewCampaign(reg, request, made); !got.ok()) {
        state.SkipWithError(("cannot make the campaigns: " + RegisterOutcomeText(got)).c_str());
        return;
      }
    }
    Campaign closed;
    size_t left = 0;
    CloseCampaign(reg, "Ward group moves", closed, left);
  }
  // The program as an operator starts it.
  DeskRun desk({"--register", location, "--ranges", "1000000-1099999,1099000-1199999"});
  const int port = desk.port();
  const char* store = postgres ? "PostgreSQL" : "SQLite";
  if (port == 0) {
    state.SkipWithError(("the desk did not start: " + desk.ErrorOutput()).c_str());
    return;
  }
  // Every page and API answer, on pagers all over the fleet.
  struct Endpoint {
    const char* name;
    std::vector<std::string> targets;
    double limit_median, limit_p99;
  };
  std::vector<Endpoint> endpoints;
  auto spread = [](const std::string& before, const std::string& after, int base) {
    std::vector<std::string> out;
    for (int k = 0; k < 64; ++k) out.push_back(before + std::to_string(base + (k * 7919) % kPagers) + after);
    return out;
  };
  endpoints.push_back({"fleet, first page", {"/"}, 50, 200});
  endpoints.push_back({"fleet, page 1000", {"/?after=10049950", "/?before=10050000"}, 50, 200});
  endpoints.push_back({"fleet, by last seen", {"/?sort=last_seen&desc=1", "/?sort=station&key=bench4&after=10050004"}, 50, 200});
  endpoints.push_back({"fleet, a search", spread("/?q=", "", 10'000'000), 50, 200});
  endpoints.push_back({"fleet, a capcode", spread("/?q=", "", 1'000'000), 50, 200});
  endpoints.push_back({"pager", spread("/pager/", "", 10'000'000), 50, 200});
  endpoints.push_back({"pager image", spread("/pager/", "/image.bin", 10'000'000), 50, 200});
  endpoints.push_back({"capcode", spread("/capcode/", "", 1'000'000), 50, 200});
  endpoints.push_back({"free", {"/free?range=1099000-1199999", "/free?range=1000000-1199999"}, 50, 200});
  endpoints.push_back({"stations", {"/stations"}, 50, 200});
  endpoints.push_back({"station", {"/station/bench1"}, 50, 200});
  endpoints.push_back({"duplicates", {"/duplicates", "/api/duplicates"}, 50, 200});
  endpoints.push_back({"campaigns", {"/campaigns", "/api/campaigns"}, 50, 200});
  endpoints.push_back({"campaign", spread("/campaign/Big%20group%20moves?after=", "", 10'000'000), 50, 200});
  endpoints.back().targets.push_back("/campaign/Big%20group%20moves");
  endpoints.back().targets.push_back("/api/campaign/Big%20group%20moves");
  bool over = false;
  for (auto _ : state) {
    for (Endpoint& e : endpoints) {
      Timings t = Load(port, e.targets, 20);
      const double median = t.at(0.5), p99 = t.at(0.99);
      const bool bad = median > e.limit_median || p99 > e.limit_p99 || t.failed;
      over = over || bad;
      std::printf("desk (%s): %-20s median %7.2f ms (limit %.0f ms), 99th %7.2f ms (limit %.0f ms)%s%s\n", store,
                  e.name, median, e.limit_median, p99, e.limit_p99, t.failed ? ", requests failed" : "",
                  bad ? ": over the limit" : "");
      state.counters[std::string(e.name) + " median_ms"] = median;
      std::fflush(stdout);
    }
    // The metrics, asked by one client (a monitoring system's scrape).
    {
      const char* path = "/metrics";
      Timings t;
      for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (HttpGet(port, path).status != 200) ++t.failed;
        t.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      const double limit = 100;
      const double median = t.at(0.5);
      const bool bad = median > limit || t.failed;
      over = over || bad;
      std::printf("desk (%s): %-20s median %7.2f ms (limit %.0f ms), one client%s\n", store, path + 1, median, limit,
                  bad ? ": over the limit" : "");
      std::fflush(stdout);
    }
    // Memory over 100,000 requests: after the first 10,000 it stays flat.
    std::vector<std::string> mix;
    for (const Endpoint& e : endpoints)
      for (const std::string& t : e.targets) mix.push_back(t);
    Load(port, mix, 10'000 / kClients);
    const double warm = ResidentMiB(desk.pid());
    Load(port, mix, 90'000 / kClients);
    const double after = ResidentMiB(desk.pid());
    const bool grew = after > warm * 1.10 + 2;
    over = over || grew;
    std::printf("desk (%s): memory %.1f MiB after 10,000 requests, %.1f MiB after 100,000 (limit: 10%% growth)%s\n",
                store, warm, after, grew ? ": over the limit" : "");
    state.counters["rss_10k_mib"] = warm;
    state.counters["rss_100k_mib"] = after;
  }
  desk.Stop(SIGTERM);
  state.SetLabel(over ? "over the limit" : "within the limits");
}

void BM_DeskSqlite(benchmark::State& state) { RunDeskBench(state, false); }
void BM_DeskPostgres(benchmark::State& state) { RunDeskBench(state, true); }
BENCHMARK(BM_DeskSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeskPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace t726
