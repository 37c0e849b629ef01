// The parallel port (ppdev, direct I/O, the virtual pager behind its
// registers) as a cable: chip select, data-in and the access lines are the
// data register's bits 0-3, the clock is the strobe pin, data-out the
// acknowledge pin.
#pragma once

#include <memory>

#include "cable/paced_cable.h"
#include "cable/port.h"

namespace t726 {

// The port's pins that carry `line`: "pin 1" for the clock (strobe),
// "pins 4 and 5" for the access lines, "pin 10" for data-out (acknowledge).
std::string ParallelPortPinText(CableLine line);

class PortCable : public PacedCable {
 public:
  // Plays on `port`, which the caller keeps.
  PortCable(PortRegisters& port, Clock& clock) : PacedCable(clock), port_(&port) {}
  // Plays on `port`, which it owns.
  PortCable(std::unique_ptr<PortRegisters> port, Clock& clock)
      : PacedCable(clock), port_(port.get()), owned_(std::move(port)) {}

  // A port lost mid-use, or never had, stays so: reopening is the factory's
  // (port_factory.h), which opens a new one.
  std::string unavailable_reason() const override { return port_->lost_reason(); }
  std::string pin_text(CableLine line) const override { return ParallelPortPinText(line); }
  PortRegisters& port() { return *port_; }

 protected:
  bool put_lines(uint8_t lines, uint8_t changed) override;
  bool read_data_out(bool* high) override;
  std::string lost_reason() const override { return port_->lost_reason(); }

 private:
  PortRegisters* port_;
  std::unique_ptr<PortRegisters> owned_;
};

}  // namespace t726
