// The least time a command could take on the cable, read from a record of
// one run of it: the 500 ms access wait, 2 us per clock pulse (two halves
// of the chip's 1 us), and per word programmed the longer of the driver's
// two 1 ms waits and the chip's busy time. Chip-select changes and the
// register accesses themselves are what a cable adds above it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/floors.h"
#include "cable/port.h"
#include "cable/recording_port.h"

namespace t726::floors {

struct TraceFloor {
  // Rising clock edges with chip select high.
  int clocks = 0;
  // WRITE commands: 27 bits, start bit and opcode 1 0 1.
  int programming_cycles = 0;

  double FloorMs(double programming_ms) const {
    return kAccessWaitMs + clocks * 0.002 + programming_cycles * std::max(2.0, programming_ms);
  }
};

// `trace` recorded one command.
inline TraceFloor FloorFromTrace(const RecordingPort& trace) {
  TraceFloor floor;
  bool selected = false, data_in = false;
  std::vector<bool> bits;  // clocked in since chip select rose
  for (const PortEvent& e : trace.events) {
    if (e.kind == PortEvent::Kind::kData) {
      const bool select = (e.value & portbits::kChipSelect) != 0;
      if (selected && !select && bits.size() == 27 && bits[0] && !bits[1] && bits[2]) ++floor.programming_cycles;
      if (select && !selected) bits.clear();
      selected = select;
      data_in = (e.value & portbits::kDataIn) != 0;
    } else if (e.kind == PortEvent::Kind::kControl && e.value == portbits::kClockActive && selected) {
      ++floor.clocks;
      bits.push_back(data_in);
    }
  }
  return floor;
}

}  // namespace t726::floors
