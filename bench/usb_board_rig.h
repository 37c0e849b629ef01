// What the USB boards' benchmarks set up alike: each figure beside its
// limit, the cable opened on its emulated board (tests/usb) with the pager
// handed over, and the whole program over the board beside the parallel
// port's on a virtual pager with the same chip timing.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/image_dir.h"
#include "bench/run_binary.h"
#include "cable/cable.h"
#include "cable/pin_map.h"
#include "cable/virtual_pager.h"
#include "eeprom/driver.h"
#include "platform/clock.h"

namespace t726::usb_bench {

// Sets `name` and `name`_limit; a figure over its limit says so in the row.
inline void Against(benchmark::State& state, const std::string& name, double figure, double limit,
                    bool at_least = false) {
  state.counters[name] = figure;
  state.counters[name + "_limit"] = limit;
  if (at_least ? figure < limit : figure > limit) state.SetLabel("over the limit: " + name);
}

inline double Ms(uint64_t ns) { return double(ns) / 1e6; }

using OpenUsbCable = std::unique_ptr<Cable> (*)(const std::string& device, const PinMap& pins, Clock& clock,
                                                std::string* error);

// The cable on its emulated board, the chip handed over by the pager; no
// link, with the reason in `error`, when the cable cannot be opened.
template <typename Emulated>
struct Rig {
  MonotonicClock clock;
  Emulated emu;
  std::unique_ptr<Cable> cable;
  std::unique_ptr<Link> link;
  std::string error;

  Rig(const typename Emulated::Options& options, OpenUsbCable open, const PinMap& pins) : emu(options) {
    cable = open("", pins, clock, &error);
    if (!cable) return;
    link = std::make_unique<Link>(*cable, clock);
    WriteDataPort(*link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  }
};

// Every word of the chip written on its own between a write enable and a
// disable, each value changed by `salt` so the chip programs every word;
// true when each word was ready in time.
inline bool WriteEveryWord(Link& link, int salt) {
  EEPROM_write_enable(link);
  bool ready = true;
  for (uint16_t k = 0; k < 128; ++k)
    ready = write_one_word_to_EEPROM(link, k, uint16_t(k * 0x0101 + salt)) == WriteResult::kReady && ready;
  EEPROM_write_disable(link);
  return ready;
}

// The whole program, as a script starts it, with `args` over `--cable
// <cable>` and over the parallel-port path on a virtual pager; alternating,
// so a busy machine slows both alike. In `args`, @NAME is the benchmark's
// file NAME and @work a directory of each path's own.
template <typename Emulated>
void CompareProcesses(benchmark::State& state, const std::string& cable, const typename Emulated::Options& options,
                      const std::vector<std::string>& args, double limit) {
  ImageDir dir;
  Emulated emu(options);
  // Each pager its own directory (and so its own register and log): two
  // blank chips given one image in one register would be two pagers with
  // one serial, which the write refuses.
  if (RunMs({"write", dir / "medialp1.c", "--virtual", dir / "pager.bin", "--dir", dir / "setup-port"}) < 0 ||
      RunMs({"write", dir / "medialp1.c", "--cable", cable, "--dir", dir / "setup-board"}) < 0) {
    state.SkipWithError("cannot program the pagers");
    return;
  }
  auto with = [&](const std::string& which, std::vector<std::string> path) {
    std::vector<std::string> run;
    for (const std::string& a : args)
      run.push_back(a == "@work" ? dir / ("work-" + which) : a[0] == '@' ? dir / a.substr(1) : a);
    run.insert(run.end(), path.begin(), path.end());
    return run;
  };
  double board_ms = 0, port_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    const double board = RunMs(with("board", {"--cable", cable}));
    const double port = RunMs(with("port", {"--virtual", dir / "pager.bin"}));
    if (board < 0 || port < 0) {
      state.SkipWithError("t726prog failed");
      return;
    }
    board_ms += board;
    port_ms += port;
    ++runs;
  }
  state.counters[cable + "_ms"] = board_ms / runs;
  state.counters["parport_ms"] = port_ms / runs;
  Against(state, "ratio", board_ms / port_ms, limit);
}

}  // namespace t726::usb_bench
