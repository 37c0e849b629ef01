// The CH341A cable over the emulated CH341A (tests/usb) with a 1 ms round
// trip between host and board: the round trips and time of a full read and
// of a 128-word write, the read's time on the wire against its clocks, the
// shortest level the chip saw (on a board whose sub-commands take 0.75 us,
// /750, and on one where they take 100 ns, /100: the holds are the delays'
// alone), and the read and write processes beside the parallel port's on a
// virtual pager with the same chip timing. Each figure stands beside its
// limit; a row says "over the limit" when one is.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/usb_board_rig.h"
#include "cable/ch341a_cable.h"
#include "cable/virtual_pager.h"
#include "eeprom/driver.h"
#include "tests/usb/emulated_ch341a.h"

namespace t726 {
namespace {

constexpr uint64_t kRoundTripNs = 1'000'000;
// A read is 128 words of 27 clocks; at 1 us a half that is its clocks'
// time, and the wire may take twice that.
constexpr double kReadClocksMs = 128 * 27 * 2 * 0.001;
constexpr double kLeastLevelNs = 1000;
// The most the board may take over the parallel port's time, as for the
// FTDI cable.
constexpr double kRatioLimit = 1.25;

using usb_bench::Against;
using usb_bench::Ms;

EmulatedCh341a::Options WithRoundTrip(uint64_t subcommand_ns = 750) {
  EmulatedCh341a::Options options;
  options.round_trip_ns = kRoundTripNs;
  options.subcommand_ns = subcommand_ns;
  return options;
}

struct Rig : usb_bench::Rig<EmulatedCh341a> {
  explicit Rig(uint64_t subcommand_ns)
      : usb_bench::Rig<EmulatedCh341a>(WithRoundTrip(subcommand_ns), OpenCh341aCable, kCh341aDefaultPins) {}
};

void ShortestLevels(benchmark::State& state, const Ch341aCounters& seen) {
  Against(state, "shortest_clock_half_ns", double(seen.shortest_clock_half_ns), kLeastLevelNs, true);
  Against(state, "shortest_setup_ns", double(seen.shortest_setup_ns), kLeastLevelNs, true);
  Against(state, "shortest_sample_ns", double(seen.shortest_sample_ns), kLeastLevelNs, true);
}

void BM_Ch341aFullRead(benchmark::State& state) {
  Rig rig(uint64_t(state.range(0)));
  if (!rig.link) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  uint16_t words[128];
  double round_trips = 0, wire_ms = 0, took_ms = 0;
  int runs = 0;
  Ch341aCounters seen;
  for (auto _ : state) {
    rig.emu.reset_counters();
    const uint64_t start = rig.clock.now_ns();
    ReadWords(*rig.link, 0, 128, words);
    took_ms += Ms(rig.clock.now_ns() - start);
    seen = rig.emu.counters();
    round_trips += seen.round_trips;
    wire_ms += Ms(seen.wire_ns);
    ++runs;
    if (!rig.link->lost.empty() || seen.stalled) state.SkipWithError("the read failed");
  }
  if (runs == 0) return;
  Against(state, "round_trips", round_trips / runs, 32);
  Against(state, "wire_ms", wire_ms / runs, 2 * kReadClocksMs);
  state.counters["read_ms"] = took_ms / runs;
  state.counters["packets"] = seen.packets;
  ShortestLevels(state, seen);
}
BENCHMARK(BM_Ch341aFullRead)->Arg(750)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Ch341aWrite128(benchmark::State& state) {
  Rig rig(uint64_t(state.range(0)));
  if (!rig.link) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  double round_trips = 0, took_ms = 0;
  int runs = 0;
  Ch341aCounters seen;
  for (auto _ : state) {
    rig.emu.reset_counters();
    const uint64_t start = rig.clock.now_ns();
    const bool ready = usb_bench::WriteEveryWord(*rig.link, runs);
    took_ms += Ms(rig.clock.now_ns() - start);
    seen = rig.emu.counters();
    round_trips += seen.round_trips;
    ++runs;
    if (!ready || !rig.link->lost.empty() || seen.stalled) state.SkipWithError("the write failed");
  }
  if (runs == 0) return;
  Against(state, "round_trips_per_word", round_trips / runs / 128, 3);
  state.counters["round_trips"] = round_trips / runs;
  state.counters["write_ms"] = took_ms / runs;
  ShortestLevels(state, seen);
}
BENCHMARK(BM_Ch341aWrite128)->Arg(750)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void CompareProcesses(benchmark::State& state, const std::vector<std::string>& args) {
  usb_bench::CompareProcesses<EmulatedCh341a>(state, "ch341a", WithRoundTrip(), args, kRatioLimit);
}

void BM_Ch341aReadProcess(benchmark::State& state) { CompareProcesses(state, {"read", "@read.bin"}); }
BENCHMARK(BM_Ch341aReadProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Ch341aWriteProcess(benchmark::State& state) {
  CompareProcesses(state, {"write", "@medialp.c", "capcode1=31337", "--dir", "@work"});
}
BENCHMARK(BM_Ch341aWriteProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace t726
