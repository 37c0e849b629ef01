// What a USB cable that sends through the transfer pump
// (cable/usb_transfers.h) does alike, whatever its protocol: its board,
// pins and clock, the lines it left on the pins, a hold carried into the
// next sequence, the board lost and why, and closing with the pins idle.
// A cable adds how it opens, what it sends for a sequence of line steps
// and how it puts idle lines out.
#pragma once

#include <span>
#include <string>

#include "cable/cable.h"
#include "cable/pin_map.h"
#include "cable/usb_board.h"
#include "cable/usb_transfers.h"
#include "platform/clock.h"

namespace t726 {

class UsbCable : public Cable {
 public:
  void play(std::span<const LineStep> steps, PlayResult& result) final;
  std::string unavailable_reason() const override { return lost_; }

 protected:
  UsbCable(const UsbBoardKind& kind, std::string device, const PinMap& pins, Clock& clock,
           const UsbTransferRules& rules)
      : board_(kind, std::move(device)), pins_(pins), clock_(&clock), transfers_(board_, clock, rules) {}

  // Plays `steps` (not empty) on the open board once the hold before them
  // is over, appending to `result`; false when the board was lost (the
  // pump says why).
  virtual bool PlaySteps(std::span<const LineStep> steps, PlayResult& result) = 0;
  // Puts idle lines out where lines_ are now, with nothing in flight.
  virtual void PutIdle() = 0;

  // What was sent without waiting goes out first, then idle lines: the
  // pins keep them after the program, so the pager stays asleep. Then the
  // board is let go. Every cable closes so in its destructor.
  void Close();
  // Leaves the board, saying why the transfers stopped.
  void Lose();

  UsbBoard board_;
  PinMap pins_;
  Clock* clock_;
  UsbTransfers transfers_;
  std::string lost_;
  uint8_t lines_ = line::kIdle;
  // The last step's hold, carried over to the next sequence.
  uint64_t carry_until_ns_ = 0;
};

}  // namespace t726
