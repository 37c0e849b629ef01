// The FTDI cable over the emulated FT232R (tests/usb), against the parallel
// port on a virtual pager with the same chip timing: bulk round trips of a
// whole read, F2 and F1 from the key to the final message, and a bare write
// of the 128 words. The emulated chip plays bytes in real time and sends
// samples in 64-byte packets as the chip does; each figure is taken twice,
// on a chip that keeps libftdi's rate (/1) and on one eight times faster
// (/8, the fastest users report), since the cable holds every level long
// enough for the fastest and so takes longest on the nominal.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "editor/command_keys.h"
#include "editor/session.h"
#include "eeprom/driver.h"
#include "image/checksum.h"
#include "image/decode.h"
#include "image/default_image.h"
#include "cable/ftdi_cable.h"
#include "cable/virtual_pager.h"
#include "bench/image_dir.h"
#include "bench/run_binary.h"
#include "tests/usb/emulated_ft232r.h"

namespace t726 {
namespace {

// The editor's session on one cable, with the default image in the pager.
struct Rig {
  MonotonicClock clock;
  std::unique_ptr<EmulatedFt232r> emu;
  std::unique_ptr<Cable> ftdi;
  std::unique_ptr<VirtualPager> pager;
  std::unique_ptr<Link> link;
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  std::unique_ptr<Session> s;
  std::string error;

  Rig(bool over_ftdi, unsigned speed_up) {
    Image image = DefaultImage();
    RefreshChecksums(image);
    std::vector<uint16_t> words(128);
    for (int k = 0; k < Image::kWords; ++k) words[size_t(k)] = image.word(k);
    if (over_ftdi) {
      EmulatedFt232r::Options options;
      options.speed_up = speed_up;
      emu = std::make_unique<EmulatedFt232r>(options);
      emu->set_words(words);
      ftdi = OpenFtdiCable("", kFtdiDefaultPins, clock, &error);
      if (!ftdi) return;
      link = std::make_unique<Link>(*ftdi, clock);
    } else {
      pager = std::make_unique<VirtualPager>(clock);
      pager->words() = words;
      link = std::make_unique<Link>(*pager, clock);
    }
    // The pager hands its chip over, as every command's access wait has
    // it; a look at data-out waits it out before anything is timed.
    WriteDataPort(*link, 0x00, kPagerHandOverNs);
    DataOutIsHigh(*link);
    screen.window(1, 2, 80, 20);
    s = std::make_unique<Session>(screen, keys, files, clock, *link);
    s->image = image;
    Decode(s->image, s->fields);
  }
  bool ok() const { return link != nullptr; }
  bool MessageIs(const std::string& text) const { return screen.row_text(21).rfind(text, 0) == 0; }
};

double TimeMs(Clock& clock, const std::function<void()>& work) {
  const uint64_t start = clock.now_ns();
  work();
  return double(clock.now_ns() - start) / 1e6;
}

// The most the FTDI cable may take over the parallel port's time.
constexpr double kRatioLimit = 1.25;

// Both cables, `runs` times each, alternating so a busy machine slows both
// alike; the ratio is FTDI over parallel port.
void Compare(benchmark::State& state, const std::function<void(Rig&)>& work,
             const std::string& ok_message) {
  Rig ftdi(true, unsigned(state.range(0))), port(false, 1);
  if (!ftdi.ok()) {
    state.SkipWithError(ftdi.error.c_str());
    return;
  }
  double ftdi_ms = 0, port_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    ftdi_ms += TimeMs(ftdi.clock, [&] { work(ftdi); });
    port_ms += TimeMs(port.clock, [&] { work(port); });
    ++runs;
    if (!ok_message.empty() && (!ftdi.MessageIs(ok_message) || !port.MessageIs(ok_message)))
      state.SkipWithError("the command failed");
    Decode(ftdi.s->image, ftdi.s->fields);
    Decode(port.s->image, port.s->fields);
  }
  if (runs == 0) return;
  state.counters["ftdi_ms"] = ftdi_ms / runs;
  state.counters["parport_ms"] = port_ms / runs;
  state.counters["ratio"] = ftdi_ms / port_ms;
  state.counters["ratio_limit"] = kRatioLimit;
  state.SetLabel(ftdi_ms / port_ms <= kRatioLimit ? "within the limit" : "over the limit");
}

void BM_FtdiFullRead(benchmark::State& state) {
  Rig ftdi(true, unsigned(state.range(0)));
  if (!ftdi.ok()) {
    state.SkipWithError(ftdi.error.c_str());
    return;
  }
  uint16_t words[128];
  int round_trips = 0, bulk_in = 0, bulk_out = 0, runs = 0;
  double read_ms = 0;
  for (auto _ : state) {
    ftdi.emu->reset_counters();
    const uint64_t start = ftdi.clock.now_ns();
    ReadWords(*ftdi.link, 0, 128, words);
    read_ms += double(ftdi.clock.now_ns() - start) / 1e6;
    const Ft232rCounters seen = ftdi.emu->counters();
    round_trips += seen.round_trips;
    bulk_in += seen.bulk_in;
    bulk_out += seen.bulk_out;
    ++runs;
    if (seen.stalled || !ftdi.link->lost.empty()) state.SkipWithError("the read failed");
  }
  state.counters["round_trips"] = double(round_trips) / runs;
  state.counters["round_trips_limit"] = 64;
  state.SetLabel(round_trips <= 64 * runs ? "within the limit" : "over the limit");
  state.counters["bulk_in"] = double(bulk_in) / runs;
  state.counters["bulk_out"] = double(bulk_out) / runs;
  state.counters["read_ms"] = read_ms / runs;
}
BENCHMARK(BM_FtdiFullRead)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FtdiF2AgainstParport(benchmark::State& state) {
  Compare(state, [](Rig& r) { ReadCommand(*r.s); }, "           Read from EEPROM.....   OK.");
}
BENCHMARK(BM_FtdiF2AgainstParport)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FtdiF1AgainstParport(benchmark::State& state) {
  Compare(state, [](Rig& r) { WriteCommand(*r.s); }, "                Verifying... OK!");
}
BENCHMARK(BM_FtdiF1AgainstParport)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_FtdiWrite128AgainstParport(benchmark::State& state) {
  Compare(
      state,
      [](Rig& r) {
        EEPROM_write_enable(*r.link);
        for (uint16_t k = 0; k < 128; ++k) write_one_word_to_EEPROM(*r.link, k, uint16_t(k * 0x0101));
        EEPROM_write_disable(*r.link);
      },
      "");
}
BENCHMARK(BM_FtdiWrite128AgainstParport)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole `t726prog write` as a script runs it, from start to exit, over
// the FTDI cable and over the parallel port on a virtual pager file, both
// chips programming a word in 3 ms.
void BM_FtdiWriteProcessAgainstParport(benchmark::State& state) {
  ImageDir dir;
  EmulatedFt232r::Options options;
  options.speed_up = unsigned(state.range(0));
  EmulatedFt232r emu(options);
  double ftdi_ms = 0, port_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    const double ftdi = RunMs({"write", dir / "medialp1.c", "--cable", "ftdi", "--dir", dir / "work-ftdi"});
    const double port = RunMs({"write", dir / "medialp1.c", "--virtual", dir / "pager.bin", "--dir", dir / "work"});
    if (ftdi < 0 || port < 0) {
      state.SkipWithError("t726prog write failed");
      return;
    }
    ftdi_ms += ftdi;
    port_ms += port;
    ++runs;
  }
  state.counters["ftdi_ms"] = ftdi_ms / runs;
  state.counters["parport_ms"] = port_ms / runs;
  state.counters["ratio"] = ftdi_ms / port_ms;
  state.counters["ratio_limit"] = kRatioLimit;
  state.SetLabel(ftdi_ms / port_ms <= kRatioLimit ? "within the limit" : "over the limit");
}
BENCHMARK(BM_FtdiWriteProcessAgainstParport)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace t726
