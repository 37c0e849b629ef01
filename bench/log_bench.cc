// One --log row appended to a log that already holds 100,000 rows, as a
// long production run leaves it: the append (lock, one write, sync) does not
// grow with the file, and must stay under 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "bench/image_dir.h"
#include "platform/files.h"
#include "shell/programming_log.h"

namespace t726 {
namespace {

LogRow Row(int n) {
  LogRow row;
  row.when = 1'798'000'000 + n;
  row.subcommand = "write";
  row.serial_before = row.serial_after = std::to_string(10'000'000 + n);
  for (int k = 0; k < 6; ++k) row.capcodes[k] = std::to_string(1'234'567 + k);
  row.backup = "work/backups/" + row.serial_before + "-20261223-042640.bin";
  row.result = "ok";
  return row;
}

void BM_AppendLogRow(benchmark::State& state) {
  ImageDir dir;
  const std::string log = dir / "run.csv";
  {
    std::ofstream out(log);
    out << kLogHeader;
    for (int n = 0; n < 100'000; ++n) out << FormatLogRow(Row(n));
  }
  DiskFiles files(dir.path);
  double worst_ms = 0, total_ms = 0;
  int n = 100'000;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const FileResult r = AppendLogRow(files, log, Row(n++));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok) state.SkipWithError(r.error.c_str());
    total_ms += ms;
    if (ms > worst_ms) worst_ms = ms;
  }
  state.counters["rows_before"] = 100'000;
  state.counters["mean_ms"] = total_ms / double(state.iterations());
  state.counters["worst_ms"] = worst_ms;
  state.counters["limit_ms"] = 1.0;
}
BENCHMARK(BM_AppendLogRow)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

}  // namespace
}  // namespace t726
