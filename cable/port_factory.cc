#include "cable/port_factory.h"

#include "cable/directio_port.h"
#include "cable/ftdi_cable.h"
#include "cable/gpio_cable.h"
#include "cable/port_cable.h"
#include "cable/ppdev_port.h"
#include "cable/vcd_trace.h"
#include "cable/virtual_pager.h"

namespace t726 {

namespace {

std::unique_ptr<Cable> OnPort(std::unique_ptr<PortRegisters> port, Clock& clock) {
  if (!port) return nullptr;
  return std::make_unique<PortCable>(std::move(port), clock);
}

// The cable itself; nullptr with *reason (the cable cannot be had, the
// commands say so) or *fatal_error (a misuse that stops the program).
std::unique_ptr<Cable> OpenBackEnd(const PortOptions& options, Clock& clock, std::string* reason,
                                   std::string* fatal_error) {
  switch (options.kind) {
    case PortOptions::Kind::kPpdev:
      return OnPort(PpdevPort::Open(options.device, reason), clock);
    case PortOptions::Kind::kDirectIo:
      return OnPort(DirectIoPort::Open(options.io_address, reason), clock);
    case PortOptions::Kind::kVirtual: {
      std::optional<PagerFault> fault = ParsePagerFault(options.virtual_fault, fatal_error);
      if (!fault) return nullptr;
      std::unique_ptr<VirtualPager> pager =
          options.virtual_file.empty() ? std::make_unique<VirtualPager>(clock)
          : options.virtual_cradle     ? VirtualPager::OpenCradle(options.virtual_file, clock)
                                       : VirtualPager::OpenFile(options.virtual_file, clock, fatal_error);
      if (!pager) return nullptr;
      pager->set_fault(*fault);
      return OnPort(std::move(pager), clock);
    }
    case PortOptions::Kind::kFtdi:
      return OpenFtdiCable(options.ftdi_device, options.pins.value_or(kFtdiDefaultPins), clock, reason);
    case PortOptions::Kind::kGpio:
      return OpenGpioCable(options.gpio_chip, options.pins.value_or(kGpioDefaultPins), clock, RealGpioKernel(),
                           reason);
  }
  return nullptr;
}

// Holds the cable, or the reason it cannot be had. A cable that could not
// be had at start-up, or was lost mid-command, is opened again when asked,
// so the technician can fix the cause (load ppdev, free the port, plug the
// cable back) without restarting and losing the edits.
class ReopeningCable : public Cable {
 public:
  ReopeningCable(const PortOptions& options, Clock& clock, std::unique_ptr<Cable> inner, std::string reason)
      : options_(options), clock_(&clock), inner_(std::move(inner)), reason_(std::move(reason)) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override {
    if (inner_)
      inner_->play(steps, result);
    else if (!steps.empty())
      result.lost = reason_;
  }
  std::string unavailable_reason() const override { return inner_ ? inner_->unavailable_reason() : reason_; }
  void sync() override {
    if (inner_) inner_->sync();
  }
  std::string write_problem() const override { return inner_ ? inner_->write_problem() : std::string(); }
  void try_reopen() override {
    if (inner_ && inner_->unavailable_reason().empty()) return;
    if (inner_) {
      // A lost cable lets go of its device before it is opened again.
      reason_ = inner_->unavailable_reason();
      inner_->sync();
      inner_.reset();
    }
    std::string reason, fatal;
    inner_ = OpenBackEnd(options_, *clock_, &reason, &fatal);
    if (inner_) {
      // The cable starts idle, as at start-up.
      const LineStep idle{};
      PlayResult ignored;
      inner_->play(std::span<const LineStep>(&idle, 1), ignored);
    } else {
      reason_ = fatal.empty() ? reason : fatal;
    }
  }

 private:
  PortOptions options_;
  Clock* clock_;
  std::unique_ptr<Cable> inner_;
  std::string reason_;
};

}  // namespace

std::unique_ptr<Cable> OpenCable(const PortOptions& options, Clock& clock, std::string* fatal_error) {
  std::string reason, fatal;
  std::unique_ptr<Cable> cable = OpenBackEnd(options, clock, &reason, &fatal);
  if (fatal.empty()) cable = std::make_unique<ReopeningCable>(options, clock, std::move(cable), reason);
  if (!cable) cable = std::make_unique<UnavailableCable>(fatal);
  if (fatal.empty() && !options.trace_file.empty()) {
    if (auto file = TracingCable::CreateFile(options.trace_file, &fatal))
      cable = std::make_unique<TracingCable>(std::move(cable), clock, std::move(file), options.trace_file);
  }
  if (fatal_error) *fatal_error = fatal;
  return cable;
}

}  // namespace t726
