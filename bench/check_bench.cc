// `t726prog check` as a whole process on the virtual pager, from start to
// exit: it must stay under 1.2 s. Its floor is the one 500 ms access wait,
// both passes of the full read and the two probes at the driver's 1 us
// floor.
#include <benchmark/benchmark.h>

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
// Two probes, each a command without data.
constexpr double kProbesFloorMs = 2 * floors::kWaitsPerCommand * floors::kWaitFloorMs;

void BM_CheckProcess(benchmark::State& state) {
  ImageDir dir;
  const bool good = state.range(0) == 0;
  const std::string pager = dir / (good ? "good.bin" : "erased.bin");
  if (good) {
    Image image = DefaultImage();
    RefreshChecksums(image);
    std::ofstream(pager, std::ios::binary) << FormatImageSource({image, FileForm::kDump, ""});
  }
  // The good pager passes every step; the erased one fails its records.
  const double floor_ms = floors::kAccessWaitMs + floors::kConfirmedReadFloorMs + kProbesFloorMs;
  const double mean_ms = Measure(state, {"check", "--virtual", pager}, floor_ms, good ? 0 : 1,
                                 "t726prog check gave the wrong status");
  // Under 1 passes.
  if (mean_ms >= 0) state.counters["of_limit"] = mean_ms / kLimitMs;
}
BENCHMARK(BM_CheckProcess)->Arg(0)->Arg(1)->ArgName("good0_erased1")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace t726
