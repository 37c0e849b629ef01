// CPU time of one full redraw of a page: the decode pass and the drawing of
// every row and value into the screen model, as after a page change or F1-F4.
#include <benchmark/benchmark.h>

#include "editor/editor.h"
#include "editor/pages.h"
#include "editor/session.h"
#include "eeprom/link.h"
#include "image/decode.h"
#include "image/default_image.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/recording_port.h"
#include "platform/screen.h"

namespace t726 {
namespace {

void RedrawPage(benchmark::State& state, uint16_t page) {
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  files.files["medialp.c"] = DefaultImageFileText();
  VirtualClock clock;
  RecordingPort port;
  Link link(port, clock);
  Session s(screen, keys, files, clock, link);
  EnterEditor(s, 5);
  s.ed.Pagenum = page;
  for (auto _ : state) {
    Decode(s.image, s.fields);
    DrawPage(s);
    benchmark::DoNotOptimize(screen.generation());
  }
}

void BM_RedrawPage1(benchmark::State& state) { RedrawPage(state, 1); }
void BM_RedrawPage2(benchmark::State& state) { RedrawPage(state, 2); }
BENCHMARK(BM_RedrawPage1);
BENCHMARK(BM_RedrawPage2);

}  // namespace
}  // namespace t726
