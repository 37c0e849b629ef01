// The CH347 cable over the emulated CH347T (tests/usb) with a 1 ms round
// trip between host and board: the transfers, round trips and time of a
// full read and its time on the wire against its clocks at 468.75 kHz; the
// round trips of a 128-word write besides its ready polls; the shortest
// levels the chip saw; and the read and write processes beside the parallel
// port's on a virtual pager with the same chip timing. Each figure stands
// beside its limit; a row says "over the limit" when one is.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/usb_board_rig.h"
#include "cable/ch347_cable.h"
#include "cable/virtual_pager.h"
#include "eeprom/driver.h"
#include "tests/usb/emulated_ch347.h"

namespace t726 {
namespace {

constexpr uint64_t kRoundTripNs = 1'000'000;
constexpr double kClockNs = 1e9 / 468'750;
constexpr double kLeastLevelNs = 1000;
// A whole read: the sequential read and the word checked, each a select,
// a frame, its reply and a deselect.
constexpr double kReadTransfers = 8;
constexpr double kWireOverClocks = 1.1;
constexpr double kWriteRoundTripsPerWord = 2;
constexpr double kReadRatioLimit = 1.05;
// The write beside the parallel port's, as for the other USB cables.
constexpr double kWriteRatioLimit = 1.25;

using usb_bench::Against;
using usb_bench::Ms;

EmulatedCh347::Options WithRoundTrip() {
  EmulatedCh347::Options options;
  options.round_trip_ns = kRoundTripNs;
  return options;
}

struct Rig : usb_bench::Rig<EmulatedCh347> {
  Rig() : usb_bench::Rig<EmulatedCh347>(WithRoundTrip(), OpenCh347Cable, kCh347DefaultPins) {}
};

void ShortestLevels(benchmark::State& state, const Ch347Counters& seen) {
  Against(state, "shortest_clock_half_ns", double(seen.shortest_clock_half_ns), kLeastLevelNs, true);
  Against(state, "shortest_setup_ns", double(seen.shortest_setup_ns), kLeastLevelNs, true);
  Against(state, "shortest_deselect_ns", double(seen.shortest_deselect_ns), kLeastLevelNs, true);
}

void BM_Ch347FullRead(benchmark::State& state) {
  Rig rig;
  if (!rig.link) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  std::vector<uint16_t> pattern(128);
  for (int k = 0; k < 128; ++k) pattern[size_t(k)] = uint16_t(0x5AC3 ^ (k * 0x0301));
  rig.emu.set_words(pattern);
  uint16_t words[128];
  double transfers = 0, round_trips = 0, wire_ms = 0, clocks_ms = 0, took_ms = 0;
  int runs = 0;
  Ch347Counters seen;
  for (auto _ : state) {
    rig.emu.reset_counters();
    const uint64_t start = rig.clock.now_ns();
    ReadWords(*rig.link, 0, 128, words);
    took_ms += Ms(rig.clock.now_ns() - start);
    seen = rig.emu.counters();
    transfers += seen.bulk_out + seen.bulk_in;
    round_trips += seen.round_trips;
    wire_ms += Ms(seen.wire_ns);
    clocks_ms += double(seen.clocks) * kClockNs / 1e6;
    ++runs;
    if (!rig.link->lost.empty() || std::vector<uint16_t>(words, words + 128) != pattern)
      state.SkipWithError("the read failed");
  }
  if (runs == 0) return;
  Against(state, "transfers", transfers / runs, kReadTransfers);
  Against(state, "wire_over_clocks", wire_ms / clocks_ms, kWireOverClocks);
  state.counters["wire_ms"] = wire_ms / runs;
  state.counters["clocks"] = double(seen.clocks);
  state.counters["round_trips"] = round_trips / runs;
  state.counters["read_ms"] = took_ms / runs;
  ShortestLevels(state, seen);
}
BENCHMARK(BM_Ch347FullRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Ch347Write128(benchmark::State& state) {
  Rig rig;
  if (!rig.link) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  double round_trips = 0, polls = 0, took_ms = 0;
  int runs = 0;
  Ch347Counters seen;
  for (auto _ : state) {
    rig.emu.reset_counters();
    const uint64_t start = rig.clock.now_ns();
    const bool ready = usb_bench::WriteEveryWord(*rig.link, runs);
    took_ms += Ms(rig.clock.now_ns() - start);
    seen = rig.emu.counters();
    round_trips += seen.round_trips - seen.gpio_read_round_trips;
    polls += seen.gpio_reads;
    ++runs;
    if (!ready || !rig.link->lost.empty()) state.SkipWithError("the write failed");
  }
  if (runs == 0) return;
  Against(state, "round_trips_per_word", round_trips / runs / 128, kWriteRoundTripsPerWord);
  state.counters["poll_reads_per_word"] = polls / runs / 128;
  state.counters["write_ms"] = took_ms / runs;
  ShortestLevels(state, seen);
}
BENCHMARK(BM_Ch347Write128)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void CompareProcesses(benchmark::State& state, const std::vector<std::string>& args, double limit) {
  usb_bench::CompareProcesses<EmulatedCh347>(state, "ch347", WithRoundTrip(), args, limit);
}

void BM_Ch347ReadProcess(benchmark::State& state) { CompareProcesses(state, {"read", "@read.bin"}, kReadRatioLimit); }
BENCHMARK(BM_Ch347ReadProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Ch347WriteProcess(benchmark::State& state) {
  CompareProcesses(state, {"write", "@medialp.c", "capcode1=31337", "--dir", "@work"}, kWriteRatioLimit);
}
BENCHMARK(BM_Ch347WriteProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace t726
