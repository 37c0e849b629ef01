#include "cable/paced_cable.h"

namespace t726 {

namespace {
// How often a ready poll looks at data-out: often enough that a word costs
// hardly more than its programming cycle.
constexpr uint64_t kPollIntervalNs = 1000;
// Holds longer than this sleep for their whole milliseconds first: the
// 500 ms access wait must not keep a processor busy.
constexpr uint64_t kSleepAboveNs = 1'200'000;
constexpr uint64_t kSleepMarginNs = 200'000;
}  // namespace

void PacedCable::WaitUntil(uint64_t deadline_ns) {
  const uint64_t now = clock_->now_ns();
  if (deadline_ns > now && deadline_ns - now > kSleepAboveNs)
    clock_->delay_ms(unsigned((deadline_ns - now - kSleepMarginNs) / 1'000'000));
  clock_->spin_until_ns(deadline_ns);
}

bool PacedCable::Put(uint8_t lines) {
  const uint8_t changed = known_ ? uint8_t(lines ^ lines_) : uint8_t(0xFF);
  if (changed == 0) return true;
  if (!put_lines(lines, changed)) return false;
  lines_ = lines;
  known_ = true;
  return true;
}

// A hold counts from the return of the call that put the levels out: only
// then does the program know the lines have changed. Counting from before
// the call would let a slow access, or a process preempted inside one, eat
// the hold. The next step still waits for an absolute deadline, so the
// time between two steps is access + hold, never access + access + hold.
void PacedCable::play(std::span<const LineStep> steps, PlayResult& result) {
  auto lost = [&] { result.lost = lost_reason(); };
  for (const LineStep& step : steps) {
    WaitUntil(deadline_ns_);
    if (!Put(step.lines)) return lost();
    const uint64_t out = clock_->now_ns();
    result.started_ns.push_back(out);
    if (step.kind == LineStep::Kind::kHold) {
      deadline_ns_ = out + step.hold_ns;
      if (!step.sample) continue;
      WaitUntil(deadline_ns_);
      bool high = false;
      if (!read_data_out(&high)) return lost();
      result.samples.push_back(high);
      continue;
    }
    // Paced on the clock, so the limit holds however fast data-out is read.
    // The time is taken before each look: a program put to sleep past the
    // limit still looks once more, and a chip that finished meanwhile is
    // seen ready instead of timed out.
    bool high = false;
    uint64_t now = out;
    for (;;) {
      now = clock_->now_ns();
      const bool over = now - out >= step.hold_ns;
      if (!read_data_out(&high)) return lost();
      if (high || over) break;
      clock_->spin_until_ns(now + kPollIntervalNs);
    }
    result.samples.push_back(high);
    result.waited_ns.push_back(now - out);
    deadline_ns_ = now;
  }
}

}  // namespace t726
