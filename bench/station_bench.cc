// Station mode while it waits for a pager: the processor time it takes and
// how often it lowers the access lines, from a run of the whole program on
// an empty virtual cradle with its lines traced. The looks must come at
// most once a second (the least gap between two, from the trace's own
// clock), and waiting must cost next to no processor time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/image_dir.h"
#include "bench/run_binary.h"
#include "cable/vcd_trace.h"

namespace t726 {
namespace {

constexpr double kLeastGapMs = 1000;       // between two lowerings of the access lines
constexpr double kCpuLimitMsPerS = 20;     // processor time per second of waiting
constexpr int kWaitSeconds = 5;

void BM_StationWaiting(benchmark::State& state) {
  ImageDir dir;
  const std::string trace = dir / "station.vcd";
  for (auto _ : state) {
    const pid_t pid = SpawnQuietly({T726_BINARY, "station", dir / "medialp1.c", "--virtual", dir / "cradle.bin",
                                    "--dir", dir / "work", "--no-register", "--trace", trace},
                                   true);
    if (pid < 0) {
      state.SkipWithError("cannot start the program");
      return;
    }
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kWaitSeconds));
    kill(pid, SIGINT);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double waited_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const double cpu_ms = (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);

    // Each look: both access lines fall together.
    std::ifstream in(trace);
    std::vector<uint64_t> falls;
    char level = '1';
    for (const VcdChange& c : ReadVcdChanges(in)) {
      if (c.wire != "access4") continue;
      if (level == '1' && c.value == '0') falls.push_back(c.time_ns);
      level = c.value;
    }
    double least_gap_ms = 1e9;
    for (size_t k = 1; k < falls.size(); ++k) least_gap_ms = std::min(least_gap_ms, double(falls[k] - falls[k - 1]) / 1e6);
    const double cpu_per_s = cpu_ms / waited_s;
    state.counters["looks"] = double(falls.size());
    state.counters["least_gap_ms"] = least_gap_ms;
    state.counters["cpu_ms_per_s"] = cpu_per_s;
    const bool over = falls.size() < 2 || least_gap_ms < kLeastGapMs || cpu_per_s > kCpuLimitMsPerS;
    char label[160];
    std::snprintf(label, sizeof label, "%zu looks, least gap %.0f ms (limit %.0f), %.1f ms cpu/s (limit %.0f)%s",
                  falls.size(), least_gap_ms, kLeastGapMs, cpu_per_s, kCpuLimitMsPerS,
                  over ? ": over the limit" : "");
    state.SetLabel(label);
    state.SetIterationTime(waited_s);
  }
}
BENCHMARK(BM_StationWaiting)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace t726
