// `t726prog check` as a whole process on the virtual pager, from start to
// exit: it must stay under 1.2 s. Its floor is the one 500 ms access wait,
// both passes of the full read and the two probes at the driver's 1 us
// floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "bench/floors.h"
#include "bench/image_dir.h"
#include "bench/run_binary.h"
#include "image/checksum.h"
#include "image/default_image.h"
#include "image/image_source.h"

namespace t726 {
namespace {

constexpr double kLimitMs = 1200;
// A probe is select, 11 command bits and deselect.
constexpr double kProbesFloorMs = 2 * (1 + 3 * 11 + 1) * floors::kWaitFloorMs;

void BM_CheckProcess(benchmark::State& state) {
  ImageDir dir;
  const bool good = state.range(0) == 0;
  const std::string pager = dir / (good ? "good.bin" : "erased.bin");
  if (good) {
    Image image = DefaultImage();
    RefreshChecksums(image);
    std::ofstream(pager, std::ios::binary) << FormatImageSource({image, FileForm::kDump, ""});
  }
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The good pager passes every step; the erased one fails its records.
    const int status = RunQuietly({T726_BINARY, "check", "--virtual", pager});
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != (good ? 0 : 1)) {
      state.SkipWithError("t726prog check gave the wrong status");
      return;
    }
  }
  const double mean_ms = total_ms / double(state.iterations());
  const double floor_ms = floors::kAccessWaitMs + floors::kConfirmedReadFloorMs + kProbesFloorMs;
  state.counters["mean_ms"] = mean_ms;
  state.counters["floor_ms"] = floor_ms;
  state.counters["ratio"] = mean_ms / floor_ms;
  // Under 1 passes.
  state.counters["of_limit"] = mean_ms / kLimitMs;
}
BENCHMARK(BM_CheckProcess)->Arg(0)->Arg(1)->ArgName("good0_erased1")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace t726
