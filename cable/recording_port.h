// A port back-end that records every register access in order, passing it
// on to an inner back-end when there is one. Tests read the record.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "cable/port.h"

namespace t726 {

struct PortEvent {
  enum class Kind : uint8_t { kData, kControl, kStatus };
  Kind kind;
  uint8_t value;  // written, or read for kStatus
  bool operator==(const PortEvent&) const = default;
};

class RecordingPort : public PortRegisters {
 public:
  // With a clock, each access is also stamped, taken as it starts.
  explicit RecordingPort(PortRegisters* inner = nullptr, Clock* clock = nullptr)
      : inner_(inner), clock_(clock) {}
  void write_data(uint8_t value) override;
  void write_control(uint8_t value) override;
  uint8_t read_status() override;
  std::string unavailable_reason() const override {
    return inner_ ? inner_->unavailable_reason() : std::string();
  }
  void sync() override {
    if (inner_) inner_->sync();
  }
  std::string write_problem() const override {
    return inner_ ? inner_->write_problem() : std::string();
  }
  void try_reopen() override {
    if (inner_) inner_->try_reopen();
  }
  // What read_status() answers when there is no inner back-end.
  uint8_t status_value = 0x00;
  std::vector<PortEvent> events;
  // When each event happened, on the clock; empty without one.
  std::vector<uint64_t> times_ns;

  // Values written to the data register, in order.
  std::vector<uint8_t> data_writes() const;

 private:
  void Stamp();

  PortRegisters* inner_;
  Clock* clock_;
};

}  // namespace t726
