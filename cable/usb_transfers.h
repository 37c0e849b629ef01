// The asynchronous bulk transfers a USB cable keeps in flight on its
// board (cable/usb_board.h): OUT transfers of what the cable's schedule
// made, each IN waiting for a reply the board will give, all submitted at
// once and handled as they complete, with every reply checked against what
// it was sent for and kept by the cable's own number for it. A cable keeps
// only what it sends and what a reply means (its protocol); how the
// transfers come and go, stop, fall silent or end badly is said here once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cable/usb_board.h"
#include "platform/clock.h"

namespace t726 {

struct UsbReplyWanted {
  size_t slot = 0;    // the cable's own number for it: where reply() finds it
  size_t length = 0;  // the reply's length
  int first = -1;     // the byte the reply must start with, -1 for any
};

// How a cable's board answers, for the pump to hold every reply to it.
struct UsbTransferRules {
  uint8_t out_endpoint = 0, in_endpoint = 0;
  // One wait for USB events lasts at most this: a board whose replies come
  // within a millisecond wants them taken up at once.
  unsigned event_wait_us = 100'000;
  // A reply of another length (or first byte) than wanted, in the cable's
  // words: "a reply of 3 bytes for 4 samples".
  std::string (*misfit)(const UsbReplyWanted& wanted, std::span<const uint8_t> got) = nullptr;
};

class UsbTransfers {
 public:
  // Nothing back for this long while the cable waits for the board: it is
  // gone.
  static constexpr uint64_t kSilenceNs = 2'000'000'000;

  UsbTransfers(UsbBoard& board, Clock& clock, const UsbTransferRules& rules)
      : board_(&board), clock_(&clock), rules_(rules) {}
  ~UsbTransfers() { Release(); }
  UsbTransfers(const UsbTransfers&) = delete;
  UsbTransfers& operator=(const UsbTransfers&) = delete;

  // A new schedule: the replies of the ones before are dropped as they
  // come in, and `slots` replies can be kept (more with Expect()).
  void Begin(size_t slots);
  void Expect(size_t slots) {
    if (replies_.size() < slots) replies_.resize(slots);
  }
  // Forgets what came back for `slot`, to ask for it again.
  void Forget(size_t slot) { replies_[slot].clear(); }
  // What came back for `slot` in this schedule; empty before it has.
  const std::vector<uint8_t>& reply(size_t slot) const { return replies_[slot]; }
  size_t slots() const { return replies_.size(); }

  // Submits the bytes to the OUT endpoint.
  bool Out(std::vector<uint8_t> bytes);
  // Submits an IN of `room` bytes that waits for the reply wanted.
  bool In(size_t room, const UsbReplyWanted& wanted);

  // Handles transfers as they complete until `enough` holds. False once
  // anything went wrong: then failure() says what, every transfer was
  // cancelled, and every call after fails at once.
  bool Pump(const std::function<bool()>& enough);
  // Until nothing is in flight.
  bool Drain() {
    return Pump([&] { return flight_.empty(); });
  }
  // Until every reply asked for is in.
  bool RepliesIn() {
    return Pump([&] { return ins_in_flight() == 0; });
  }
  // Until every transfer of this schedule is over.
  bool ScheduleDone() {
    return Pump([&] { return of_schedule_in_flight() == 0; });
  }

  size_t in_flight() const { return flight_.size(); }
  size_t outs_in_flight() const;
  size_t ins_in_flight() const { return in_flight() - outs_in_flight(); }
  size_t of_schedule_in_flight() const;

  bool failed() const { return !failure_.empty(); }
  // What went wrong ("no device", "short write", "no reply came back").
  const std::string& failure() const { return failure_; }

  // Cancels what is still in flight and sees it to its end, so no transfer
  // outlives its buffer.
  void Release();
  // Released, ready for the board opened again.
  void Reset() {
    Release();
    failure_.clear();
    replies_.clear();
  }

 private:
  struct Transfer {
    libusb_transfer* usb = nullptr;
    std::vector<uint8_t> buffer;
    bool in = false;
    bool done = false;
    unsigned generation = 0;  // the schedule it belongs to
    UsbReplyWanted wanted;    // IN only
  };

  bool Submit(std::unique_ptr<Transfer> transfer);
  bool Fail(const std::string& what);
  // The first problem a transfer that ended shows; empty when none.
  std::string Problem(const Transfer& t) const;

  UsbBoard* board_;
  Clock* clock_;
  UsbTransferRules rules_;
  unsigned generation_ = 0;
  std::vector<std::vector<uint8_t>> replies_;  // by slot, as they came back
  std::deque<std::unique_ptr<Transfer>> flight_;
  std::string failure_;
};

}  // namespace t726
