#include "platform/port_factory.h"

#include "platform/directio_port.h"
#include "platform/ppdev_port.h"
#include "platform/vcd_trace.h"
#include "platform/virtual_pager.h"

namespace t726 {

namespace {

// The back-end itself; nullptr with *reason (the port cannot be had, the
// commands say so) or *fatal_error (a misuse that stops the program).
std::unique_ptr<PortRegisters> OpenBackEnd(const PortOptions& options, Clock& clock,
                                           std::string* reason, std::string* fatal_error) {
  switch (options.kind) {
    case PortOptions::Kind::kPpdev:
      return PpdevPort::Open(options.device, reason);
    case PortOptions::Kind::kDirectIo:
      return DirectIoPort::Open(options.io_address, reason);
    case PortOptions::Kind::kVirtual: {
      std::optional<PagerFault> fault = ParsePagerFault(options.virtual_fault, fatal_error);
      if (!fault) return nullptr;
      std::unique_ptr<VirtualPager> pager =
          options.virtual_file.empty()
              ? std::make_unique<VirtualPager>(clock)
              : VirtualPager::OpenFile(options.virtual_file, clock, fatal_error);
      if (!pager) return nullptr;
      pager->set_fault(*fault);
      return pager;
    }
  }
  return nullptr;
}

// A port that could not be had at start-up: it opens the back-end again when
// asked, so the technician can fix the cause (load ppdev, free the port)
// without restarting and losing the edits. Once held, it passes every
// register access on.
class ReopeningPort : public PortRegisters {
 public:
  ReopeningPort(const PortOptions& options, Clock& clock, std::string reason)
      : options_(options), clock_(&clock), reason_(std::move(reason)) {}
  void write_data(uint8_t value) override {
    if (inner_) inner_->write_data(value);
  }
  void write_control(uint8_t value) override {
    if (inner_) inner_->write_control(value);
  }
  uint8_t read_status() override { return inner_ ? inner_->read_status() : 0; }
  std::string unavailable_reason() const override { return inner_ ? std::string() : reason_; }
  void try_reopen() override {
    if (inner_) return;
    std::string reason, fatal;
    inner_ = OpenBackEnd(options_, *clock_, &reason, &fatal);
    if (inner_) {
      // The cable starts idle, as at start-up.
      WriteIdle(*inner_);
    } else {
      reason_ = fatal.empty() ? reason : fatal;
    }
  }

 private:
  PortOptions options_;
  Clock* clock_;
  std::string reason_;
  std::unique_ptr<PortRegisters> inner_;
};

}  // namespace

std::unique_ptr<PortRegisters> OpenPort(const PortOptions& options, Clock& clock,
                                        std::string* fatal_error) {
  std::string reason, fatal;
  std::unique_ptr<PortRegisters> port = OpenBackEnd(options, clock, &reason, &fatal);
  if (!port && fatal.empty()) port = std::make_unique<ReopeningPort>(options, clock, reason);
  if (!port) port = std::make_unique<UnavailablePort>(fatal);
  if (fatal.empty() && !options.trace_file.empty()) {
    if (auto file = TracingPort::CreateFile(options.trace_file, &fatal))
      port = std::make_unique<TracingPort>(std::move(port), clock, std::move(file),
                                           options.trace_file);
  }
  if (fatal_error) *fatal_error = fatal;
  return port;
}

}  // namespace t726
