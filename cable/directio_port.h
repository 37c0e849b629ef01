// The parallel port by direct x86 port I/O (in/out instructions), for a
// machine without ppdev. Needs root; data at the base address, status at
// base + 1, control at base + 2.
#pragma once

#include <memory>
#include <string>

#include "platform/exclusive_lock.h"
#include "cable/port.h"

namespace t726 {

class DirectIoPort : public PortRegisters {
 public:
  // nullptr with the reason in *reason when the I/O privilege cannot be had
  // (not root, not an x86 build, an address out of range) or another
  // t726prog already drives the port.
  static std::unique_ptr<DirectIoPort> Open(unsigned base, std::string* reason);
  ~DirectIoPort() override;  // gives the privilege back

  DirectIoPort(const DirectIoPort&) = delete;
  DirectIoPort& operator=(const DirectIoPort&) = delete;

  void write_data(uint8_t value) override;
  void write_control(uint8_t value) override;
  uint8_t read_status() override;

 private:
  DirectIoPort(unsigned base, std::unique_ptr<ExclusiveLock> lock) : base_(base), lock_(std::move(lock)) {}
  unsigned base_;
  std::unique_ptr<ExclusiveLock> lock_;
};

}  // namespace t726
