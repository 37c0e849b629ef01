// The least time a command could have taken, read from a timestamped record
// of one run of it: the access wait, every driver wait at the shortest wait
// the record shows, and each word's programming cycle. Unlike the fixed
// floors, this one holds whatever the calibrated busy-wait makes a wait last.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "bench/floors.h"
#include "platform/port.h"
#include "platform/recording_port.h"

namespace t726::floors {

struct TraceFloor {
  // Intervals between successive register writes inside the access window,
  // each at least one wait of the driver, the programming cycles left out.
  int waits = 0;
  // Words programmed: from the chip-select drop after a WRITE's data bits to
  // the drop that ends the ready poll.
  int programming_cycles = 0;
  uint64_t shortest_wait_ns = std::numeric_limits<uint64_t>::max();

  double FloorMs(double programming_ms) const {
    const double wait_ms = double(shortest_wait_ns) / 1e6;
    // The chip programs while the driver sits in its two 1 ms waits, so the
    // longer of the two bounds each word.
    const double cycle_ms = std::max(programming_ms, 2 + 2 * wait_ms);
    return kAccessWaitMs + waits * wait_ms + programming_cycles * cycle_ms;
  }
};

// `trace` recorded one command, with a clock.
inline TraceFloor FloorFromTrace(const RecordingPort& trace) {
  struct Write {
    uint64_t time_ns;
    PortEvent event;
  };
  std::vector<Write> writes;
  for (size_t i = 0; i < trace.events.size() && i < trace.times_ns.size(); ++i)
    if (trace.events[i].kind != PortEvent::Kind::kStatus) writes.push_back({trace.times_ns[i], trace.events[i]});

  TraceFloor floor;
  bool open = false, selected = false, data_in = false, in_cycle = false;
  std::vector<bool> bits;  // clocked in since chip select rose
  for (size_t i = 0; i + 1 < writes.size(); ++i) {
    const PortEvent& e = writes[i].event;
    // The write that opens the window is followed by the access wait, not a
    // driver wait.
    bool opening = false;
    bool cycle_starts = false, cycle_ends = false;
    if (e.kind == PortEvent::Kind::kData) {
      const bool was_open = open;
      open = (e.value & portbits::kAccess) == 0;
      opening = open && !was_open;
      const bool select = (e.value & portbits::kChipSelect) != 0;
      if (selected && !select) {
        // WRITE is start bit and opcode 1 0 1, then 8 address and 16 data bits.
        const bool write = bits.size() == 27 && bits[0] && !bits[1] && bits[2];
        if (in_cycle) cycle_ends = true;
        else if (write) cycle_starts = true;
      }
      if (select && !selected) bits.clear();
      selected = select;
      data_in = (e.value & portbits::kDataIn) != 0;
    } else if (e.value == portbits::kClockActive && selected) {
      bits.push_back(data_in);
    }
    if (cycle_starts) {
      in_cycle = true;
      ++floor.programming_cycles;
    }
    if (cycle_ends) in_cycle = false;
    if (!open || opening || in_cycle) continue;
    ++floor.waits;
    floor.shortest_wait_ns = std::min(floor.shortest_wait_ns, writes[i + 1].time_ns - writes[i].time_ns);
  }
  return floor;
}

}  // namespace t726::floors
