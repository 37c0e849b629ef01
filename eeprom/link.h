// The state of the cable link: the cable, the data-register shadow, the
// steps of the chip command being built and what playing them gave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cable/cable.h"
#include "platform/clock.h"

namespace t726 {

class PortRegisters;  // cable/port.h

struct Link {
  Link(Cable& c, Clock& clk) : cable(&c), clock(&clk) {}
  // Plays on the parallel-port registers `p` (ppdev, direct I/O, the
  // virtual pager, a recording of them).
  Link(PortRegisters& p, Clock& clk);
  // From now on plays on the registers `p`.
  void set_port(PortRegisters& p);

  Cable* cable;
  Clock* clock;
  // The levels of chip select, data-in and the access lines (line:: bits)
  // that every step carries.
  uint8_t DataPortData = line::kIdle;
  // Busy-wait unit, at least 1; set once by the calibration (passes of a
  // 100-count loop per 20 us). The steps hold 1 us on the clock instead of
  // counting 2 x Dly20 single passes, which would last about 0.4 us: the
  // clock keeps the chip's minimum however fast the machine.
  uint16_t Dly20 = 1;

  // The chip command being built: the building blocks (chip select, a clock
  // pulse, a command word) add steps, the whole operations play them.
  std::vector<LineStep> steps;
  PlayResult played;
  // Set when the cable went away during the present command; nothing more
  // is played until the next command clears it.
  std::string lost;

 private:
  std::shared_ptr<Cable> owned_;
};

}  // namespace t726
