// CPU time of one full redraw of a page: the decode pass and the drawing of
// every row and value into the screen model, as after a page change or F1-F4.
#include <benchmark/benchmark.h>

#include "editor/pages.h"
#include "image/decode.h"
#include "tests/editor_rig.h"

namespace t726 {
namespace {

void RedrawPage(benchmark::State& state, uint16_t page) {
  EditorRig rig;
  rig.Enter();
  Session& s = rig.s;
  s.ed.Pagenum = page;
  for (auto _ : state) {
    Decode(s.image, s.fields);
    DrawPage(s);
    benchmark::DoNotOptimize(rig.screen.generation());
  }
}

void BM_RedrawPage1(benchmark::State& state) { RedrawPage(state, 1); }
void BM_RedrawPage2(benchmark::State& state) { RedrawPage(state, 2); }
BENCHMARK(BM_RedrawPage1);
BENCHMARK(BM_RedrawPage2);

}  // namespace
}  // namespace t726
