// read and write as a script runs them: the whole program as a process on
// a virtual pager file, from its start to its exit, against the floor of
// what the pager needs (the 500 ms access wait, both passes of every read
// at 1 us clock halves, and for write the backup read and 128 programming
// cycles of 3 ms). The ratio must stay within 1.05.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/floors.h"
#include "bench/image_dir.h"
#include "bench/run_binary.h"

namespace t726 {
namespace {

void BM_ReadProcess(benchmark::State& state) {
  ImageDir dir;
  if (RunMs({"write", dir / "medialp1.c", "--virtual", dir / "pager.bin", "--dir", dir / "work"}) < 0) {
    state.SkipWithError("cannot program the pager");
    return;
  }
  Measure(state, {"read", dir / "read.bin", "--virtual", dir / "pager.bin"},
          floors::kAccessWaitMs + floors::kConfirmedReadFloorMs);
}
BENCHMARK(BM_ReadProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_WriteProcess(benchmark::State& state) {
  ImageDir dir;
  // The virtual pager's programming cycle: 3 ms a word.
  Measure(state, {"write", dir / "medialp1.c", "--virtual", dir / "pager.bin", "--dir", dir / "work"},
          floors::WriteFloorMs(3.0));
}
BENCHMARK(BM_WriteProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace t726
