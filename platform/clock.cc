#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace t726 {

uint64_t MonotonicClock::now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void MonotonicClock::delay_ms(unsigned ms) {
  // Sleep to an absolute deadline so an interrupted sleep resumes where it
  // stopped instead of restarting the full wait.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += long(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void WaitUntilNs(Clock& clock, uint64_t deadline_ns) {
  for (;;) {
    const uint64_t now = clock.now_ns();
    if (now >= deadline_ns) return;
    const uint64_t left = deadline_ns - now;
    if (left > 2'000'000)
      clock.delay_ms(unsigned(left / 1'000'000 - 1));
    else
      clock.spin_until_ns(deadline_ns);
  }
}

void MonotonicClock::spin_until_ns(uint64_t deadline_ns) {
  while (now_ns() < deadline_ns) {
  }
}

}  // namespace t726
