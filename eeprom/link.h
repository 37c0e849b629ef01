// The state of the cable link: the port, the data-register shadow and the
// busy-wait unit.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/port.h"

namespace t726 {

struct Link {
  Link(PortRegisters& p, Clock& c) : port(&p), clock(&c) {}
  PortRegisters* port;
  Clock* clock;
  // Last value written to the data register; every write goes through it.
  uint8_t DataPortData = portbits::kIdleData;
  // Busy-wait unit, at least 1; set once by the calibration.
  uint16_t Dly20 = 1;
};

}  // namespace t726
