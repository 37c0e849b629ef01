// Cable timing on the virtual pager with the real clock: whole-image read
// and write times, and the shortest clock half and chip-select hold seen
// in a trace of the lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "eeprom/driver.h"
#include "platform/clock.h"
#include "cable/port_cable.h"
#include "cable/vcd_trace.h"
#include "cable/virtual_pager.h"

namespace t726 {
namespace {

void ReadAllWords(benchmark::State& state) {
  MonotonicClock clock;
  VirtualPager pager(clock);
  Link link(pager, clock);
  link.Dly20 = uint16_t(state.range(0));
  uint16_t words[128];
  for (auto _ : state) {
    ReadWords(link, 0, 128, words);
    benchmark::DoNotOptimize(words);
  }
}
BENCHMARK(ReadAllWords)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);

void WriteAllWords(benchmark::State& state) {
  MonotonicClock clock;
  VirtualPager pager(clock);
  Link link(pager, clock);
  link.Dly20 = uint16_t(state.range(0));
  int timeouts = 0;
  for (auto _ : state) {
    EEPROM_write_enable(link);
    for (uint16_t k = 0; k < 128; ++k)
      timeouts += write_one_word_to_EEPROM(link, k, uint16_t(k * 0x0101)) != WriteResult::kReady;
    EEPROM_write_disable(link);
  }
  state.counters["timeouts"] = timeouts;
}
BENCHMARK(WriteAllWords)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Shortest time a clock level or a chip-select level is held, from the
// trace: a clock half runs from one clock edge to the next while selected;
// a chip-select change is held until the next change of either line.
void TracedHoldTimes(benchmark::State& state) {
  char name[] = "/tmp/t726-bench-XXXXXX.vcd";
  int fd = mkstemps(name, 4);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  uint64_t clock_half = std::numeric_limits<uint64_t>::max();
  uint64_t select_hold = clock_half;
  for (auto _ : state) {
    MonotonicClock clock;
    {
      std::string error;
      auto trace = std::make_unique<TracingCable>(
          std::make_unique<PortCable>(std::make_unique<VirtualPager>(clock), clock), clock,
          TracingCable::CreateFile(name, &error));
      Link link(*trace, clock);
      link.Dly20 = 1;
      IdleCable(link);
      // The access wait, as every command has it before chip select rises.
      WriteDataPort(link, 0x00, 500'000'000);
      uint16_t words[128];
      ReadWords(link, 0, 128, words);
      EEPROM_write_enable(link);
      for (uint16_t k = 0; k < 8; ++k) write_one_word_to_EEPROM(link, k, 0x1234);
      EEPROM_write_disable(link);
      WriteDataPort(link, line::kIdle);
    }
    std::ifstream in(name);
    std::vector<VcdChange> changes = ReadVcdChanges(in);
    bool selected = false;
    uint64_t last_clock_edge = 0, last_line_change = 0;
    bool have_clock_edge = false, select_pending = false;
    uint64_t select_time = 0;
    for (const VcdChange& c : changes) {
      if (c.value == 'x') continue;
      if (c.wire != "sk" && c.wire != "cs") continue;
      if (select_pending) {
        select_hold = std::min(select_hold, c.time_ns - select_time);
        select_pending = false;
      }
      if (c.wire == "sk") {
        if (selected && have_clock_edge)
          clock_half = std::min(clock_half, c.time_ns - last_clock_edge);
        last_clock_edge = c.time_ns;
        have_clock_edge = selected;
      } else {
        // Also the time the lines stood still before the change.
        if (last_line_change) select_hold = std::min(select_hold, c.time_ns - last_line_change);
        selected = c.value == '1';
        have_clock_edge = false;
        select_pending = true;
        select_time = c.time_ns;
      }
      last_line_change = c.time_ns;
    }
  }
  unlink(name);
  state.counters["shortest_clock_half_ns"] = double(clock_half);
  state.counters["shortest_select_hold_ns"] = double(select_hold);
}
BENCHMARK(TracedHoldTimes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace t726
