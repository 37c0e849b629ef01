// `t726prog check` as a whole process on the virtual pager, from start to
// exit: it must stay under 1.2 s. The floor is the one 500 ms access wait;
// the rest is two full reads and two probes at the driver's 1 us floor.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "image/checksum.h"
#include "image/default_image.h"
#include "run_binary.h"

namespace t726 {
namespace {

constexpr double kLimitSeconds = 1.2;

// A good pager (the default image) and an erased one, in a directory of
// their own removed at the end.
struct PagerDir {
  std::string path;
  PagerDir() {
    char tmpl[] = "/tmp/t726-bench-XXXXXX";
    path = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    Image image = DefaultImage();
    RefreshChecksums(image);
    std::ofstream out(path + "/good.bin", std::ios::binary);
    for (int k = 0; k < Image::kWords; ++k) out.put(char(image.word(k) & 0xFF)).put(char(image.word(k) >> 8));
  }
  ~PagerDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

void BM_CheckProcess(benchmark::State& state) {
  PagerDir dir;
  const bool good = state.range(0) == 0;
  const std::string pager = dir.path + (good ? "/good.bin" : "/erased.bin");
  for (auto _ : state) {
    // The good pager passes every step; the erased one fails its records.
    if (RunQuietly({T726_BINARY, "check", "--virtual", pager}) != (good ? 0 : 1)) {
      state.SkipWithError("t726prog check gave the wrong status");
      break;
    }
  }
  // Wall time of one run over the limit: under 1 passes.
  state.counters["of_limit"] = benchmark::Counter(double(state.iterations()) * kLimitSeconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckProcess)->Arg(0)->Arg(1)->ArgName("good0_erased1")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace t726
