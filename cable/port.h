// The three registers of a parallel port, as the cable driver sees them.
// The driver never touches hardware directly: ppdev, direct I/O and the
// virtual pager each implement this interface.
#pragma once

#include <cstdint>
#include <string>

namespace t726 {

namespace portbits {
// Data register.
constexpr uint8_t kChipSelect = 0x01;  // pin 2
constexpr uint8_t kDataIn = 0x02;      // pin 3
constexpr uint8_t kAccess = 0x0C;      // pins 4 and 5
constexpr uint8_t kIdleData = 0x0C;
// Control register: bit 0 drives the strobe pin (1), inverted by the port.
constexpr uint8_t kClockRest = 0x0B;    // pin 1 low
constexpr uint8_t kClockActive = 0x0A;  // pin 1 high
// Status register.
constexpr uint8_t kDataOut = 0x40;  // pin 10, acknowledge
}  // namespace portbits

class PortRegisters {
 public:
  virtual ~PortRegisters() = default;
  virtual void write_data(uint8_t value) = 0;
  virtual void write_control(uint8_t value) = 0;
  virtual uint8_t read_status() = 0;
  // Empty when the port can be used; otherwise what is wrong, in words a
  // technician can act on. Commands check it before touching anything.
  virtual std::string unavailable_reason() const { return {}; }
  // Puts what the back-end keeps in files (a cable trace, a pager dump) on
  // disk; done once more when the back-end is closed.
  virtual void sync() {}
  // Empty while those files took everything; otherwise what could not be
  // written and what that means, for the message row and the exit.
  virtual std::string write_problem() const { return {}; }
  // A port that could not be had tries once more to open and claim it (the
  // technician may have fixed the cause meanwhile); a held port does nothing.
  virtual void try_reopen() {}
  // Empty while every access reached the port; after one that failed (the
  // port went away: ENODEV, EIO), what happened, and unavailable_reason()
  // says the same from then on.
  virtual std::string lost_reason() const { return {}; }
};

// A port that could not be opened: every access is refused by the commands
// through unavailable_reason(); the registers themselves do nothing.
class UnavailablePort : public PortRegisters {
 public:
  explicit UnavailablePort(std::string reason) : reason_(std::move(reason)) {}
  void write_data(uint8_t) override {}
  void write_control(uint8_t) override {}
  uint8_t read_status() override { return 0; }
  std::string unavailable_reason() const override { return reason_; }

 private:
  std::string reason_;
};

// Idle cable: access lines high, chip select and data-in low, clock at rest.
inline void WriteIdle(PortRegisters& port) {
  port.write_data(portbits::kIdleData);
  port.write_control(portbits::kClockRest);
}

}  // namespace t726
