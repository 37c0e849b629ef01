// A port back-end that records every register access in order, passing it
// on to an inner back-end when there is one. Tests read the record.
#pragma once

#include <cstddef>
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
  // With a clock, each access is also stamped as it starts and as it returns.
  explicit RecordingPort(PortRegisters* inner = nullptr, Clock* clock = nullptr)
      : inner_(inner), clock_(clock) {}
  // Makes every access last `each_ns` on `clock` (a test clock that moves
  // only when told), and the access numbered `stalled` (0 for the first)
  // `stall_ns` more: a slow port, or the process put aside inside one. The
  // inner back-end sees each access as it ends, as late as a line can
  // change. Stamps the accesses on `clock` too.
  void make_slow(VirtualClock& clock, uint64_t each_ns, size_t stalled = SIZE_MAX, uint64_t stall_ns = 0) {
    clock_ = &clock;
    slow_ = &clock;
    each_ns_ = each_ns;
    stalled_ = stalled;
    stall_ns_ = stall_ns;
  }
  void write_data(uint8_t value) override;
  void write_control(uint8_t value) override;
  uint8_t read_status() override;
  std::string lost_reason() const override { return inner_ ? inner_->lost_reason() : std::string(); }
  // What read_status() answers when there is no inner back-end.
  uint8_t status_value = 0x00;
  std::vector<PortEvent> events;
  // When each event started and when it returned, on the clock; empty
  // without one.
  std::vector<uint64_t> times_ns;
  std::vector<uint64_t> returned_ns;

  // Values written to the data register, in order.
  std::vector<uint8_t> data_writes() const;

 private:
  // Stamps the start of an access and lets its time pass.
  void Begin();
  void End();

  PortRegisters* inner_;
  Clock* clock_;
  VirtualClock* slow_ = nullptr;
  uint64_t each_ns_ = 0;
  size_t stalled_ = SIZE_MAX;
  uint64_t stall_ns_ = 0;
};

}  // namespace t726
