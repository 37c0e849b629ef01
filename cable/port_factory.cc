#include "cable/port_factory.h"

#include "cable/cable_kinds.h"
#include "cable/vcd_trace.h"

namespace t726 {

namespace {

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
  // Named by the kind of cable asked for, also while it cannot be had.
  std::string pin_text(CableLine line) const override {
    return options_.kind->pin_text(PinsInUse(options_), line);
  }
  int read_run_words() const override { return inner_ ? inner_->read_run_words() : 0; }
  std::string notice() const override { return inner_ ? inner_->notice() : std::string(); }
  void try_reopen() override {
    if (inner_ && inner_->unavailable_reason().empty()) return;
    if (inner_) {
      // A lost cable lets go of its device before it is opened again.
      reason_ = inner_->unavailable_reason();
      inner_->sync();
      inner_.reset();
    }
    std::string reason, fatal;
    inner_ = options_.kind->open(options_, *clock_, &reason, &fatal);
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
  std::unique_ptr<Cable> cable = options.kind->open(options, clock, &reason, &fatal);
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
