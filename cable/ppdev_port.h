// The parallel port through the kernel's ppdev driver (/dev/parportN),
// claimed exclusively for the whole run.
#pragma once

#include <memory>
#include <string>

#include "cable/port.h"

namespace t726 {

class PpdevPort : public PortRegisters {
 public:
  // nullptr with the reason in *reason, worded for the technician, when the
  // port cannot be opened or claimed.
  static std::unique_ptr<PpdevPort> Open(const std::string& device, std::string* reason);
  ~PpdevPort() override;  // releases the port

  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  void write_data(uint8_t value) override;
  void write_control(uint8_t value) override;
  uint8_t read_status() override;
  std::string lost_reason() const override { return lost_; }

 private:
  PpdevPort(int fd, std::string device) : fd_(fd), device_(std::move(device)) {}
  // Notes the first access that failed: the port went away under us.
  void Check(int result);
  int fd_;
  std::string device_;
  std::string lost_;
};

// What went wrong at which step, as the technician reads it (at most 79
// columns for the default device). `usb_printer`: the device is a USB
// printer-class node, the one kind of wrong device the hint about USB
// adapters fits (not a regular file or /dev/null given by mistake).
enum class PpdevStep { kOpen, kClaim, kAccess };
std::string PpdevFailureMessage(const std::string& device, PpdevStep step, int error,
                                bool usb_printer = false);

}  // namespace t726
