#include "cable/usb_transfers.h"

#include <algorithm>

namespace t726 {

namespace {

const char* Said(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_NO_DEVICE: return "no device";
    case LIBUSB_TRANSFER_TIMED_OUT: return "timed out";
    case LIBUSB_TRANSFER_STALL: return "the board stalled";
    case LIBUSB_TRANSFER_OVERFLOW: return "a reply too long";
    case LIBUSB_TRANSFER_CANCELLED: return "cancelled";
    default: return "a transfer failed";
  }
}

void LIBUSB_CALL Completed(libusb_transfer* usb) { *static_cast<bool*>(usb->user_data) = true; }

}  // namespace

void UsbTransfers::Begin(size_t slots) {
  ++generation_;
  replies_.assign(slots, {});
}

size_t UsbTransfers::outs_in_flight() const {
  return size_t(std::count_if(flight_.begin(), flight_.end(), [](const auto& t) { return !t->in; }));
}

size_t UsbTransfers::of_schedule_in_flight() const {
  return size_t(
      std::count_if(flight_.begin(), flight_.end(), [&](const auto& t) { return t->generation == generation_; }));
}

bool UsbTransfers::Out(std::vector<uint8_t> bytes) {
  auto transfer = std::make_unique<Transfer>();
  transfer->buffer = std::move(bytes);
  return Submit(std::move(transfer));
}

bool UsbTransfers::In(size_t room, const UsbReplyWanted& wanted) {
  auto transfer = std::make_unique<Transfer>();
  transfer->in = true;
  transfer->wanted = wanted;
  transfer->buffer.resize(room);
  return Submit(std::move(transfer));
}

bool UsbTransfers::Submit(std::unique_ptr<Transfer> transfer) {
  if (failed()) return false;
  transfer->generation = generation_;
  transfer->usb = libusb_alloc_transfer(0);
  if (!transfer->usb) return Fail("out of memory");
  // No time-out of its own: an IN waits as long as what was sent before it
  // takes on the board, and Pump() watches for silence.
  libusb_fill_bulk_transfer(transfer->usb, board_->handle(), transfer->in ? rules_.in_endpoint : rules_.out_endpoint,
                            transfer->buffer.data(), int(transfer->buffer.size()), Completed, &transfer->done, 0);
  const int r = libusb_submit_transfer(transfer->usb);
  if (r != 0) {
    libusb_free_transfer(transfer->usb);
    return Fail(libusb_strerror(r));
  }
  flight_.push_back(std::move(transfer));
  return true;
}

std::string UsbTransfers::Problem(const Transfer& t) const {
  const libusb_transfer_status status = t.usb->status;
  const size_t length = size_t(std::max(0, t.usb->actual_length));
  if (status != LIBUSB_TRANSFER_COMPLETED) return Said(status);
  if (!t.in) return length == t.buffer.size() ? std::string() : "short write";
  // A reply of another length or start is not the one asked for: nothing
  // of it is taken.
  const std::span<const uint8_t> got(t.buffer.data(), length);
  if (length != t.wanted.length || (t.wanted.first >= 0 && (length == 0 || got[0] != t.wanted.first)))
    return rules_.misfit ? rules_.misfit(t.wanted, got) : "a reply of " + std::to_string(length) + " bytes";
  return {};
}

bool UsbTransfers::Pump(const std::function<bool()>& enough) {
  if (failed()) return false;
  uint64_t progress_ns = clock_->now_ns();
  std::string problem;
  for (;;) {
    for (auto it = flight_.begin(); it != flight_.end();) {
      Transfer& t = **it;
      if (!t.done) {
        ++it;
        continue;
      }
      if (problem.empty()) problem = Problem(t);
      if (problem.empty() && t.in && t.generation == generation_ && t.wanted.slot < replies_.size())
        replies_[t.wanted.slot].assign(t.buffer.begin(), t.buffer.begin() + t.usb->actual_length);
      libusb_free_transfer(t.usb);
      it = flight_.erase(it);
      progress_ns = clock_->now_ns();
    }
    if (!problem.empty()) return Fail(problem);
    if (enough()) return true;
    if (clock_->now_ns() - progress_ns > kSilenceNs) return Fail("no reply came back");
    const int r = board_->HandleEvents(rules_.event_wait_us);
    if (r != 0) return Fail(libusb_strerror(r));
  }
}

bool UsbTransfers::Fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
  Release();
  return false;
}

void UsbTransfers::Release() {
  // A loaded machine can take a while to hand back the cancelled ones; a
  // board that is gone ends them at once.
  if (board_->is_open())
    for (auto& t : flight_)
      if (!t->done) libusb_cancel_transfer(t->usb);
  const uint64_t give_up = clock_->now_ns() + 2'000'000'000;
  while (board_->is_open() && std::any_of(flight_.begin(), flight_.end(), [](const auto& t) { return !t->done; }) &&
         clock_->now_ns() < give_up) {
    if (board_->HandleEvents(50'000) == LIBUSB_ERROR_NO_DEVICE) break;
  }
  for (auto& t : flight_)
    if (t->done) libusb_free_transfer(t->usb);
  // One not done by now is left to libusb_exit(), not freed under it.
  flight_.clear();
}

}  // namespace t726
