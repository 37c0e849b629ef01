#include "cable/usb_cable.h"

namespace t726 {

void UsbCable::play(std::span<const LineStep> steps, PlayResult& result) {
  if (steps.empty()) return;
  if (!board_.is_open()) {
    result.lost = lost_.empty() ? board_.Named() + " is not open" : lost_;
    return;
  }
  WaitUntilNs(*clock_, carry_until_ns_);
  carry_until_ns_ = 0;
  if (PlaySteps(steps, result)) return;
  Lose();
  result.lost = lost_;
}

void UsbCable::Close() {
  if (board_.is_open() && transfers_.Drain() && lines_ != line::kIdle) PutIdle();
  transfers_.Reset();
  board_.Close();
  lines_ = line::kIdle;
}

void UsbCable::Lose() {
  lost_ = board_.Lost(transfers_.failure());
  Close();
}

}  // namespace t726
