// A cable's clock for a test that must not depend on the machine's load:
// it runs with the monotonic clock (the emulated board's own time) until
// held, so the pager's hand-over really passes on the board; from then on
// it moves only as the cable waits, so how often the cable asks and how
// long it keeps at it are the cable's alone, however slowly the machine
// answers.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace t726 {

class HeldClock : public Clock {
 public:
  uint64_t ticks() override { return now_ns(); }
  double ticks_per_second() const override { return 1e9; }
  void delay_ms(unsigned ms) override {
    if (held_) now_ += uint64_t{ms} * 1'000'000u;
    else real_.delay_ms(ms);
  }
  uint64_t now_ns() override { return held_ ? now_ : real_.now_ns(); }
  void spin_until_ns(uint64_t deadline_ns) override {
    if (!held_) real_.spin_until_ns(deadline_ns);
    else if (now_ < deadline_ns) now_ = deadline_ns;
  }
  // From now on time moves only as the code waits.
  void hold() {
    now_ = real_.now_ns();
    held_ = true;
  }

 private:
  MonotonicClock real_;
  bool held_ = false;
  uint64_t now_ = 0;
};

}  // namespace t726
