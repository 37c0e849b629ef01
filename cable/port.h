// The three registers of a parallel port, as the port cable plays line
// steps on them: ppdev, direct I/O and the virtual pager each implement
// this interface. Whether the port can be had, reopening it and what it
// keeps in files are the cable's to say (cable.h), not the registers'.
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
  // Empty while every access reaches the port; otherwise why none does from
  // now on (the port went away: ENODEV, EIO; or it was never had), in words
  // a technician can act on.
  virtual std::string lost_reason() const { return {}; }
};

// A port that could not be opened: the commands refuse it through the
// cable's unavailable_reason(); the registers themselves do nothing.
class UnavailablePort : public PortRegisters {
 public:
  explicit UnavailablePort(std::string reason) : reason_(std::move(reason)) {}
  void write_data(uint8_t) override {}
  void write_control(uint8_t) override {}
  uint8_t read_status() override { return 0; }
  std::string lost_reason() const override { return reason_; }

 private:
  std::string reason_;
};

}  // namespace t726
