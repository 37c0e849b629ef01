// How long a cable that puts steps out itself kept each level, measured on
// a record of its line accesses with when each began and returned. A level
// counts from the return of the access that set it (the first moment the
// program knows it is out) to the start of the access that changes it (the
// earliest it can be gone): the least the chip can have seen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "cable/cable.h"
#include "cable/port.h"
#include "cable/recording_port.h"

namespace t726 {

struct LineAccess {
  uint64_t began_ns = 0, returned_ns = 0;
  bool read = false;      // a look at data-out: the lines stay as they are
  uint8_t lines = 0;      // line:: bits after the access
};

// The parallel port's record as line accesses: the data register carries
// chip select, data-in and the access lines, the control register the clock.
inline std::vector<LineAccess> AccessesOf(const RecordingPort& port) {
  std::vector<LineAccess> out;
  uint8_t lines = line::kIdle;
  for (size_t i = 0; i < port.events.size(); ++i) {
    const PortEvent& e = port.events[i];
    if (e.kind == PortEvent::Kind::kData)
      lines = uint8_t((lines & line::kClock) | (e.value & (line::kChipSelect | line::kDataIn | line::kAccess)));
    else if (e.kind == PortEvent::Kind::kControl)
      lines = uint8_t((lines & ~line::kClock) | (e.value == portbits::kClockActive ? line::kClock : 0));
    out.push_back({port.times_ns[i], port.returned_ns[i], e.kind == PortEvent::Kind::kStatus, lines});
  }
  return out;
}

// The shortest of each level the chip cares about, in nanoseconds.
struct ShortestLevels {
  static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  uint64_t clock_half = kNone;     // either half while selected, and the low half before a deselect
  uint64_t data_in_setup = kNone;  // data-in (or chip select) settled before a rising edge
  uint64_t data_in_hold = kNone;   // data-in kept after a rising edge
  uint64_t chip_select = kNone;    // a chip-select level, high or low
  uint64_t hand_over = kNone;      // both access lines low before chip select rose
};

inline ShortestLevels Measure(const std::vector<LineAccess>& accesses) {
  ShortestLevels m;
  auto least = [](uint64_t& into, uint64_t began, uint64_t since) {
    into = std::min(into, began > since ? began - since : 0);
  };
  bool known = false;
  uint8_t lines = 0;
  uint64_t clock_since = 0, data_in_since = 0, select_since = 0, access_low_since = 0;
  bool clock_seen = false, select_seen = false;
  for (const LineAccess& a : accesses) {
    if (a.read) continue;
    if (!known) {
      known = true;
      lines = a.lines;
      clock_since = data_in_since = select_since = access_low_since = a.returned_ns;
      continue;
    }
    const uint8_t changed = uint8_t(a.lines ^ lines);
    const bool selected = (lines & line::kChipSelect) != 0;
    if ((changed & line::kClock) && selected && (a.lines & line::kChipSelect)) {
      if (clock_seen) least(m.clock_half, a.began_ns, clock_since);
      if (a.lines & line::kClock) least(m.data_in_setup, a.began_ns, std::max(data_in_since, select_since));
    }
    if ((changed & line::kDataIn) && selected && (lines & line::kClock))
      least(m.data_in_hold, a.began_ns, clock_since);
    if (changed & line::kChipSelect) {
      if (select_seen) least(m.chip_select, a.began_ns, select_since);
      if (selected && clock_seen) least(m.clock_half, a.began_ns, clock_since);
      if (a.lines & line::kChipSelect)
        least(m.hand_over, a.began_ns, (lines & line::kAccess) == 0 ? access_low_since : a.began_ns);
      select_since = a.returned_ns;
      select_seen = true;
    }
    if (changed & line::kClock) {
      clock_since = a.returned_ns;
      clock_seen = true;
    }
    if (changed & line::kDataIn) data_in_since = a.returned_ns;
    if ((changed & line::kAccess) && (a.lines & line::kAccess) == 0) access_low_since = a.returned_ns;
    lines = a.lines;
  }
  return m;
}

// A cable in front of another that keeps every step it is given.
class StepLog : public Cable {
 public:
  explicit StepLog(Cable& inner) : inner_(inner) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override {
    played.insert(played.end(), steps.begin(), steps.end());
    inner_.play(steps, result);
  }
  std::vector<LineStep> played;

 private:
  Cable& inner_;
};

// Empty when every step's levels stayed out at least its hold before the
// next step changed them, and each sample was read only after its hold;
// otherwise the first step that did not, in words. A step's levels count
// from the return of the last access that put them out; a step that changes
// nothing continues the levels from the end of the previous hold.
inline std::string StepShortOfItsHold(const std::vector<LineStep>& steps, const std::vector<LineAccess>& record) {
  // A write that changes nothing (the first one puts out every register)
  // is no change of level.
  std::vector<LineAccess> accesses;
  for (const LineAccess& access : record)
    if (access.read || accesses.empty() || access.lines != accesses.back().lines) accesses.push_back(access);
  size_t a = 0;
  bool known = false;
  uint8_t lines = 0;
  uint64_t due = 0;  // the earliest the present levels may change
  for (size_t i = 0; i < steps.size(); ++i) {
    const LineStep& step = steps[i];
    const std::string which = "step " + std::to_string(i) + " (lines " + std::to_string(step.lines) + ")";
    bool put = false;
    uint64_t out = due;
    for (int writes = 0; !known || lines != step.lines; ++writes) {
      if (a == accesses.size() || writes == 2) return which + ": its lines never went out";
      const LineAccess& access = accesses[a++];
      if (access.read) return which + ": data-out read before its lines went out";
      if (access.began_ns < due)
        return which + ": the previous levels changed " + std::to_string(due - access.began_ns) +
               " ns before their hold was over";
      lines = access.lines;
      known = true;
      put = true;
      out = access.returned_ns;
    }
    if (!put) out = std::max(out, due);
    if (step.kind == LineStep::Kind::kUntilReady) {
      while (a < accesses.size() && accesses[a].read) ++a;
      due = 0;
      continue;
    }
    due = out + step.hold_ns;
    if (!step.sample) continue;
    if (a == accesses.size() || !accesses[a].read) return which + ": no sample read";
    if (accesses[a].began_ns < due)
      return which + ": sampled " + std::to_string(due - accesses[a].began_ns) + " ns before its hold was over";
    ++a;
  }
  return {};
}

}  // namespace t726
