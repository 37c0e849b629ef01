// A cable that puts each step out itself, one line access after another,
// and paces the steps on a clock: the parallel port and the GPIO cable.
// Each hold counts from the return of the last access that put its step
// out, so a slow access, or the process put aside inside one, lengthens a
// level but never shortens the one it sets.
#pragma once

#include <cstdint>

#include "cable/cable.h"
#include "platform/clock.h"

namespace t726 {

class PacedCable : public Cable {
 public:
  explicit PacedCable(Clock& clock) : clock_(&clock) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override;

 protected:
  // Puts `lines` out; `changed` has the bits that differ from the lines
  // last put out (all of them the first time). False when the cable is gone.
  // Where it takes more than one access, the clock's goes last: the hold is
  // counted from this call's return.
  virtual bool put_lines(uint8_t lines, uint8_t changed) = 0;
  // False when the cable is gone.
  virtual bool read_data_out(bool* high) = 0;
  // What went wrong once put_lines or read_data_out failed.
  virtual std::string lost_reason() const = 0;

 private:
  bool Put(uint8_t lines);
  void WaitUntil(uint64_t deadline_ns);

  Clock* clock_;
  uint64_t deadline_ns_ = 0;  // when the last step's hold is over
  uint8_t lines_ = 0;
  bool known_ = false;
};

}  // namespace t726
