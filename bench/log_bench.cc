// One --log row appended to a log that already holds 100,000 rows, as a
// long production run leaves it: the append (lock, one write, sync) does not
// grow with the file, and must stay under 1 ms. The sync is the disk's own
// time and swings with its load, so the append is also timed without it
// (the program's part), and on an empty log for comparison.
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

// The same files with every sync left out.
class UnsyncedFiles : public DiskFiles {
 public:
  using DiskFiles::DiskFiles;

 protected:
  int sync(int, const std::string&) override { return 0; }
};

// Mean milliseconds of `appends` rows added to a log of `rows` rows.
double MeanAppendMs(DiskFiles& files, const std::string& log, int rows, int appends) {
  {
    std::ofstream out(log, std::ios::trunc);
    out << kLogHeader;
    for (int n = 0; n < rows; ++n) out << FormatLogRow(Row(n));
  }
  double total_ms = 0;
  for (int n = rows; n < rows + appends; ++n) {
    const auto start = std::chrono::steady_clock::now();
    if (!AppendLogRow(files, log, Row(n)).ok) return -1;
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  return total_ms / appends;
}

void BM_AppendLogRow(benchmark::State& state) {
  ImageDir dir;
  const std::string log = dir / "run.csv";
  DiskFiles files(dir.path);
  UnsyncedFiles unsynced(dir.path);
  double synced_ms = 0, unsynced_ms = 0, empty_ms = 0;
  for (auto _ : state) {
    synced_ms = MeanAppendMs(files, log, 100'000, 100);
    unsynced_ms = MeanAppendMs(unsynced, log, 100'000, 1000);
    empty_ms = MeanAppendMs(unsynced, log, 0, 1000);
    if (synced_ms < 0 || unsynced_ms < 0 || empty_ms < 0) state.SkipWithError("the log cannot be appended to");
  }
  state.counters["rows_before"] = 100'000;
  state.counters["mean_ms"] = synced_ms;
  state.counters["unsynced_mean_ms"] = unsynced_ms;
  state.counters["unsynced_empty_log_ms"] = empty_ms;
  state.counters["limit_ms"] = 1.0;
}
BENCHMARK(BM_AppendLogRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace t726
