// The CH341A cable over the emulated CH341A (tests/usb) with a 1 ms round
// trip between host and board: the round trips and time of a full read and
// of a 128-word write, the read's time on the wire against its clocks, the
// shortest level the chip saw (on a board whose sub-commands take 0.75 us,
// /750, and on one where they take 100 ns, /100: the holds are the delays'
// alone), and the read and write processes beside the parallel port's on a
// virtual pager with the same chip timing. Each figure stands beside its
// limit; a row says "over the limit" when one is.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/image_dir.h"
#include "bench/run_binary.h"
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

// Sets `name` and `name`_limit; a figure over its limit says so in the row.
void Against(benchmark::State& state, const std::string& name, double figure, double limit, bool at_least = false) {
  state.counters[name] = figure;
  state.counters[name + "_limit"] = limit;
  if (at_least ? figure < limit : figure > limit) state.SetLabel("over the limit: " + name);
}

struct Rig {
  MonotonicClock clock;
  EmulatedCh341a emu;
  std::unique_ptr<Cable> cable;
  std::unique_ptr<Link> link;
  std::string error;

  static EmulatedCh341a::Options WithRoundTrip(uint64_t subcommand_ns = 750) {
    EmulatedCh341a::Options options;
    options.round_trip_ns = kRoundTripNs;
    options.subcommand_ns = subcommand_ns;
    return options;
  }
  explicit Rig(uint64_t subcommand_ns) : emu(WithRoundTrip(subcommand_ns)) {
    cable = OpenCh341aCable("", kCh341aDefaultPins, clock, &error);
    if (!cable) return;
    link = std::make_unique<Link>(*cable, clock);
    WriteDataPort(*link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  }
};

double Ms(uint64_t ns) { return double(ns) / 1e6; }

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
    EEPROM_write_enable(*rig.link);
    bool ready = true;
    for (uint16_t k = 0; k < 128; ++k)
      ready = write_one_word_to_EEPROM(*rig.link, k, uint16_t(k * 0x0101 + runs)) == WriteResult::kReady && ready;
    EEPROM_write_disable(*rig.link);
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

// The whole program, as a script starts it, over the board and over the
// parallel-port path on a virtual pager; alternating, so a busy machine
// slows both alike.
void CompareProcesses(benchmark::State& state, const std::vector<std::string>& args) {
  ImageDir dir;
  EmulatedCh341a emu(Rig::WithRoundTrip());
  // Each pager its own directory (and so its own register and log): two
  // blank chips given one image in one register would be two pagers with
  // one serial, which the write refuses.
  if (RunMs({"write", dir / "medialp1.c", "--virtual", dir / "pager.bin", "--dir", dir / "setup-port"}) < 0 ||
      RunMs({"write", dir / "medialp1.c", "--cable", "ch341a", "--dir", dir / "setup-board"}) < 0) {
    state.SkipWithError("cannot program the pagers");
    return;
  }
  auto with = [&](std::vector<std::string> cable) {
    std::vector<std::string> run;
    const std::string own = cable[0] == "--cable" ? "-board" : "-port";
    for (const std::string& a : args) run.push_back(a == "@work" ? dir / ("work" + own) : a[0] == '@' ? dir / a.substr(1) : a);
    run.insert(run.end(), cable.begin(), cable.end());
    return run;
  };
  double board_ms = 0, port_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    const double board = RunMs(with({"--cable", "ch341a"}));
    const double port = RunMs(with({"--virtual", dir / "pager.bin"}));
    if (board < 0 || port < 0) {
      state.SkipWithError("t726prog failed");
      return;
    }
    board_ms += board;
    port_ms += port;
    ++runs;
  }
  state.counters["ch341a_ms"] = board_ms / runs;
  state.counters["parport_ms"] = port_ms / runs;
  Against(state, "ratio", board_ms / port_ms, kRatioLimit);
}

void BM_Ch341aReadProcess(benchmark::State& state) { CompareProcesses(state, {"read", "@read.bin"}); }
BENCHMARK(BM_Ch341aReadProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Ch341aWriteProcess(benchmark::State& state) {
  CompareProcesses(state, {"write", "@medialp.c", "capcode1=31337", "--dir", "@work"});
}
BENCHMARK(BM_Ch341aWriteProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace t726
