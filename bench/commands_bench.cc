// F2 and F1 from the key to the final message, on the virtual pager with the
// real clock, against the least time the cable and the chip allow. Every
// read takes two passes; F1 reads the pager for its backup before it
// programs and reads it back after.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/floors.h"
#include "bench/trace_floor.h"
#include "editor/command_keys.h"
#include "image/checksum.h"
#include "image/decode.h"
#include "image/default_image.h"
#include "cable/recording_port.h"
#include "cable/virtual_pager.h"

namespace t726 {
namespace {

using floors::kConfirmedReadFloorMs;

// The start-up calibration in small: passes of 100 counted increments per
// 20 us, measured over 200 ms instead of two seconds.
uint16_t CalibratedDly20(Clock& clock) {
  const uint64_t start = clock.now_ns();
  const uint64_t end = start + 200'000'000u;
  uint64_t passes = 0;
  uint64_t now = start;
  while (now < end) {
    volatile uint32_t a = 0;
    while (a < 100) a = a + 1;
    ++passes;
    now = clock.now_ns();
  }
  uint64_t per20us = passes * 20'000u / (now - start);
  return uint16_t(per20us < 1 ? 1 : per20us > 65535 ? 65535 : per20us);
}

struct Bench {
  MonotonicClock clock;
  VirtualPager pager{clock};
  Link link{pager, clock};
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  Session s{screen, keys, files, clock, link};

  Bench() {
    static const uint16_t dly20 = CalibratedDly20(clock);
    link.Dly20 = dly20;
    screen.window(1, 2, 80, 20);
    Image image = DefaultImage();
    RefreshChecksums(image);
    for (int k = 0; k < Image::kWords; ++k) pager.words()[k] = image.word(k);
    s.image = image;
    Decode(s.image, s.fields);
  }
  bool MessageIs(const std::string& text) const { return screen.row_text(21).rfind(text, 0) == 0; }

  // One run of `command` with every register access stamped, and the floor
  // its record shows.
  template <typename F>
  floors::TraceFloor Traced(F&& command) {
    RecordingPort trace(&pager, &clock);
    trace.events.reserve(1u << 18);
    trace.times_ns.reserve(1u << 18);
    trace.returned_ns.reserve(1u << 18);
    link.set_port(trace);
    command();
    link.set_port(pager);
    return floors::FloorFromTrace(trace);
  }
};

// Mean milliseconds per command, timed on the monotonic clock around the
// command alone.
struct CommandTimer {
  MonotonicClock& clock;
  double total_ms = 0;
  int runs = 0;
  template <typename F>
  void Time(F&& command) {
    const uint64_t start = clock.now_ns();
    command();
    total_ms += double(clock.now_ns() - start) / 1e6;
    ++runs;
  }
  // floor_ms: every wait at the 1 us floor; trace: the floor one traced
  // run of the command shows.
  // `limit`: the most trace_floor_ratio may be; within_limit says whether it is.
  void Report(benchmark::State& state, double floor_ms, const floors::TraceFloor& trace,
              double programming_ms, double limit) const {
    const double trace_floor_ms = trace.FloorMs(programming_ms);
    state.counters["floor_ms"] = floor_ms;
    state.counters["trace_floor_ms"] = trace_floor_ms;
    state.counters["trace_clocks"] = trace.clocks;
    if (runs == 0) return;
    state.counters["mean_ms"] = total_ms / runs;
    state.counters["ratio"] = total_ms / runs / floor_ms;
    state.counters["trace_floor_ratio"] = total_ms / runs / trace_floor_ms;
    state.counters["within_limit"] = total_ms / runs / trace_floor_ms <= limit ? 1 : 0;
  }
};

void BM_ReadCommand(benchmark::State& state) {
  Bench b;
  CommandTimer timer{b.clock};
  const floors::TraceFloor trace = b.Traced([&] { ReadCommand(b.s); });
  if (trace.clocks != 2 * 128 * 27) state.SkipWithError("unexpected trace");
  for (auto _ : state) {
    timer.Time([&] { ReadCommand(b.s); });
    state.PauseTiming();
    if (!b.MessageIs("           Read from EEPROM.....   OK.")) state.SkipWithError("read failed");
    Decode(b.s.image, b.s.fields);
    state.ResumeTiming();
  }
  state.counters["Dly20"] = b.link.Dly20;
  timer.Report(state, 500 + kConfirmedReadFloorMs, trace, 0, 1.02);
}

void BM_WriteCommand(benchmark::State& state) {
  Bench b;
  CommandTimer timer{b.clock};
  const double programming_ms = double(b.pager.programming_time_ns()) / 1e6;
  const floors::TraceFloor trace = b.Traced([&] { WriteCommand(b.s); });
  // Four passes of 128 reads, EWEN, 128 WRITEs and EWDS.
  constexpr int kClocks = 4 * 128 * 27 + 11 + 128 * 27 + 11;
  if (trace.programming_cycles != 128 || trace.clocks != kClocks) state.SkipWithError("unexpected trace");
  for (auto _ : state) {
    timer.Time([&] { WriteCommand(b.s); });
    state.PauseTiming();
    if (!b.MessageIs("                Verifying... OK!")) state.SkipWithError("verify failed");
    Decode(b.s.image, b.s.fields);
    state.ResumeTiming();
  }
  state.counters["Dly20"] = b.link.Dly20;
  timer.Report(state, floors::WriteFloorMs(programming_ms), trace, programming_ms, 1.03);
  // Without that overlap: the waits and the cycle one after the other.
  state.counters["serial_floor_ms"] = 500 + 2 * kConfirmedReadFloorMs + 128 * (2 + programming_ms);
}

BENCHMARK(BM_ReadCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WriteCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace t726
