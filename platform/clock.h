// Time: a monotonic clock with its own tick rate, and waits.
#pragma once

#include <cstdint>

namespace t726 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic ticks; ticks_per_second() says how many make a second.
  virtual uint64_t ticks() = 0;
  virtual double ticks_per_second() const = 0;
  virtual void delay_ms(unsigned ms) = 0;
  // Nanoseconds on the same monotonic time base.
  virtual uint64_t now_ns() = 0;
  // Busy-waits until now_ns() >= deadline_ns: a floor under the counted
  // waits of the cable driver, so no wait is shorter than the chip needs.
  virtual void spin_until_ns(uint64_t deadline_ns) = 0;
};

// Waits until clock.now_ns() >= deadline_ns: sleeps while more than 2 ms
// are left, then busy-waits the rest.
void WaitUntilNs(Clock& clock, uint64_t deadline_ns);

// CLOCK_MONOTONIC in nanoseconds.
class MonotonicClock : public Clock {
 public:
  uint64_t ticks() override { return now_ns(); }
  double ticks_per_second() const override { return 1e9; }
  void delay_ms(unsigned ms) override;
  uint64_t now_ns() override;
  void spin_until_ns(uint64_t deadline_ns) override;
};

// A clock for tests: time moves only when the code waits, plus a fixed step
// at every reading so that polling loops see time pass.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint64_t step_per_read_ns = 0) : step_(step_per_read_ns) {}
  uint64_t ticks() override { return now_ns(); }
  double ticks_per_second() const override { return 1e9; }
  void delay_ms(unsigned ms) override { now_ += uint64_t{ms} * 1000000u; }
  uint64_t now_ns() override { return now_ += step_; }
  void spin_until_ns(uint64_t deadline_ns) override {
    if (now_ < deadline_ns) now_ = deadline_ns;
  }
  void advance_ns(uint64_t ns) { now_ += ns; }
  uint64_t peek_ns() const { return now_; }
  void set_step(uint64_t ns) { step_ = ns; }

 private:
  uint64_t now_ = 0;
  uint64_t step_;
};

}  // namespace t726
