#include "cable/ftdi_cable.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cable/ftdi_schedule.h"
#include "cable/usb_board.h"

namespace t726 {

namespace {

using namespace ftdi_timing;

// The chips the cable drives, by their default ids.
constexpr UsbId kFtdiIds[] = {{0x0403, 0x6001, "FT232R"}, {0x0403, 0x6014, "FT232H"}, {0x0403, 0x6010, "FT2232H"}};

// The chip, from its release number as libftdi reads it; false for one
// the cable does not drive.
bool DrivenChip(uint16_t release, ftdi_chip_type* type) {
  switch (release) {
    case 0x0600: *type = TYPE_R; return true;
    case 0x0700: *type = TYPE_2232H; return true;
    case 0x0900: *type = TYPE_232H; return true;
    default: return false;
  }
}

std::string NotDriven(const libusb_device_descriptor& descriptor) {
  ftdi_chip_type type{};
  if (DrivenChip(descriptor.bcdDevice, &type)) return {};
  return "is an FTDI chip that t726prog does not drive: use an FT232R, FT232H or FT2232H (channel A)";
}

// Channel A is interface 0. The kernel's serial driver binds to every FTDI
// chip it knows and the cable needs the chip to itself; it is not given the
// chip back, as its serial port's TXD and DTR are the cable's D0 and D4.
constexpr UsbBoardKind kFtdiBoard{"FTDI cable", kFtdiIds, 0, "ftdi_sio", {}, nullptr, {}, false, NotDriven};

// Samples that have not come back within this long mean the chip stopped.
constexpr uint64_t kReadTimeoutNs = 2'000'000'000;
constexpr unsigned kLatencyMs = 1;
// Bulk IN transfers kept pending, so a packet of samples is on its way to
// the program as soon as the chip has filled it; each takes up to this
// many packets (four fill the chip's read FIFO).
constexpr int kPendingIns = 4;
constexpr size_t kMostPacketsPerRead = 4;
// Writes in flight at once, each at most a FIFO's worth.
constexpr int kMostOutsInFlight = 4;
// How long one wait for USB events may block before the clock is looked at.
constexpr int kEventWaitUs = 1000;
// Closing waits this long at most for transfers still on their way.
constexpr uint64_t kCloseWaitNs = 500'000'000;

// Samples that stop coming back mean the chip stopped playing.
struct SampleWatch {
  uint64_t seen;
  uint64_t since_ns;
  // False once nothing new came back for kReadTimeoutNs.
  bool StillComing(uint64_t received, uint64_t now_ns) {
    if (received != seen) {
      seen = received;
      since_ns = now_ns;
    }
    return now_ns - since_ns <= kReadTimeoutNs;
  }
};

// libftdi's text for its last failure, when it has one: after a failure it
// did not describe itself it still says "all fine".
std::string FtdiText(ftdi_context* ctx, const std::string& otherwise) {
  const char* text = ctx ? ftdi_get_error_string(ctx) : nullptr;
  if (!text || !*text || std::strcmp(text, "all fine") == 0) return otherwise;
  return text;
}

class FtdiCable : public Cable {
 public:
  FtdiCable(std::string device, const PinMap& pins, Clock& clock)
      : board_(kFtdiBoard, std::move(device)), pins_(pins), clock_(&clock) {}
  ~FtdiCable() override { Close(); }

  // Empty on success; otherwise why not, for the technician.
  std::string Open();

  void play(std::span<const LineStep> steps, PlayResult& result) override;
  std::string unavailable_reason() const override { return lost_; }

 private:
  void Close();
  // Leaves the device and says why; the steps after it are not played.
  void Lose(const std::string& what);

  // The transport. Bytes are numbered from the opening of the cable, and
  // so are their samples: sample i was taken just before byte i went out.
  void Queue(uint8_t byte, size_t count) {
    queue_.insert(queue_.end(), count, byte);
    queued_ += count;
    last_byte_ = byte;
  }
  // Submits what the chip's FIFOs have room for, without waiting.
  bool Submit();
  // Handles the USB events there are, waiting a little for one. False when
  // the cable is gone.
  bool Pump();
  // Waits until sample `index` is back, adding bytes of the present levels
  // where a short last packet would otherwise wait for the latency timer.
  bool AwaitSample(uint64_t index);
  // Queues bytes of `byte` until two packets of samples are on their way.
  void TopUp(uint8_t byte) {
    const size_t per = std::min(PerPacket(), kMostUnread / 2);
    while (queued_ - received_ < 2 * per) Queue(byte, per);
  }
  // Keeps the levels of the last byte queued at least hold_ns, on the PC's
  // clock from when that byte has surely been played: the arrival of its
  // sample, less the bytes of the same levels played after it. With
  // carry_until_ns the wait is left to the caller: it says until when.
  bool Hold(uint64_t hold_ns, uint64_t* carry_until_ns);
  // Waits until `deadline_ns`, keeping the pending reads answered.
  bool WaitUntilPumping(uint64_t deadline_ns);
  // Plays a ready poll: whether data-out came high in time, and how long
  // it was watched.
  bool Poll(const FtdiPiece& poll, bool* ready, uint64_t* waited_ns);
  bool DataOutAt(uint64_t index) const {
    return (samples_[size_t(index - samples_base_)] >> pins_.data_out) & 1u;
  }
  size_t PerPacket() const { return size_t(ctx_->max_packet_size) - 2; }
  // While a long stretch of bytes is on its way, reads of several packets
  // bring its samples back in fewer transfers; otherwise one packet each,
  // so a sample is back as soon as its packet is full.
  int PacketsPerRead() const {
    const uint64_t ahead = queued_ - received_;
    return ahead >= 2 * kMostUnread && kMostUnread / PerPacket() >= kMostPacketsPerRead
               ? int(kMostPacketsPerRead)
               : 1;
  }
  uint8_t Outputs() const {
    return FtdiByte(line::kChipSelect | line::kDataIn | line::kClock | line::kAccess, pins_);
  }

  static void LIBUSB_CALL OnIn(libusb_transfer* transfer);
  static void LIBUSB_CALL OnOut(libusb_transfer* transfer);
  bool StartReads();

  UsbBoard board_;
  PinMap pins_;
  Clock* clock_;
  // libftdi over the board's handle, for the chip's own requests.
  ftdi_context* ctx_ = nullptr;
  std::string lost_;

  std::deque<uint8_t> queue_;  // queued, not yet submitted
  uint64_t queued_ = 0;        // bytes queued so far
  uint64_t sent_ = 0;          // bytes submitted so far
  uint64_t received_ = 0;      // samples back so far
  uint8_t last_byte_ = 0;      // the levels of the last byte queued
  // The samples kept, from samples_base_ on (those this sequence may want).
  std::vector<uint8_t> samples_;
  uint64_t samples_base_ = 0;
  std::vector<libusb_transfer*> ins_;  // pending, or being given up
  int ins_pending_ = 0;
  int outs_in_flight_ = 0;
  bool reading_ = false;       // completed reads are submitted again
  std::string usb_error_;      // the first failure a transfer reported
  bool last_poll_ready_ = false;
  // The last step's hold, carried over to the next sequence.
  uint64_t carry_until_ns_ = 0;
};

std::string FtdiCable::Open() {
  Close();
  if (std::string why = board_.Open(); !why.empty()) return why;
  auto fail = [&](const std::string& why) {
    Close();
    return why;
  };
  ftdi_chip_type type{};
  DrivenChip(board_.descriptor().bcdDevice, &type);  // the board took only those it drives
  ctx_ = ftdi_new();
  if (!ctx_) return fail("cannot start libftdi (no USB support on this system?)");
  // libftdi speaks over the board's handle; the board opened and claimed
  // it, and closes it.
  ftdi_set_interface(ctx_, INTERFACE_A);
  ftdi_set_usbdev(ctx_, board_.handle());
  ctx_->type = type;
  // libftdi names its endpoints from the chip's side: out_ep is the one
  // the program reads.
  const int packet = libusb_get_max_packet_size(libusb_get_device(board_.handle()), uint8_t(ctx_->out_ep));
  ctx_->max_packet_size = packet > 2 ? unsigned(packet) : 64u;
  // The lines go idle at once: a bit-bang pin comes up driving whatever the
  // chip's latch held, and low access lines would wake the pager.
  const uint8_t idle = FtdiByte(line::kIdle, pins_);
  if (ftdi_usb_reset(ctx_) < 0 || ftdi_tcioflush(ctx_) < 0 || ftdi_set_bitmode(ctx_, Outputs(), BITMODE_SYNCBB) < 0 ||
      ftdi_write_data(ctx_, &idle, 1) != 1 || ftdi_set_baudrate(ctx_, kBaudRate) < 0 ||
      ftdi_set_latency_timer(ctx_, kLatencyMs) < 0)
    return fail(board_.Named() + ": cannot set up bit-bang mode (" + FtdiText(ctx_, "the chip did not answer") + ")");
  queue_.clear();
  samples_.clear();
  queued_ = sent_ = 1;
  received_ = samples_base_ = 0;
  last_byte_ = idle;
  usb_error_.clear();
  last_poll_ready_ = false;
  carry_until_ns_ = 0;
  // The idle byte's sample coming back shows the chip plays.
  if (!StartReads() || !AwaitSample(0)) {
    std::string lost = lost_;
    lost_.clear();
    return lost;
  }
  return {};
}

void FtdiCable::Close() {
  if (ctx_) {
    // Every transfer must have come back before its memory goes.
    reading_ = false;
    for (libusb_transfer* in : ins_) libusb_cancel_transfer(in);
    const uint64_t give_up = clock_->now_ns() + kCloseWaitNs;
    while ((ins_pending_ > 0 || outs_in_flight_ > 0) && clock_->now_ns() < give_up)
      board_.HandleEvents(kEventWaitUs);
    // One that never came back is left, not freed under libusb.
    if (ins_pending_ == 0)
      for (libusb_transfer* in : ins_) libusb_free_transfer(in);
    ins_.clear();
    // Idle lines, then the pins back to the serial port they were.
    const uint8_t idle = FtdiByte(line::kIdle, pins_);
    if (last_byte_ != idle) ftdi_write_data(ctx_, &idle, 1);
    ftdi_set_bitmode(ctx_, 0, BITMODE_RESET);
    ftdi_set_usbdev(ctx_, nullptr);
    ftdi_free(ctx_);
    ctx_ = nullptr;
  }
  board_.Close();
  ins_pending_ = outs_in_flight_ = 0;
}

void FtdiCable::Lose(const std::string& what) {
  lost_ = board_.Lost(what);
  Close();
}

// What a transfer that ended badly says, in libusb's words.
const char* TransferProblem(const libusb_transfer* transfer) {
  return libusb_strerror(transfer->status == LIBUSB_TRANSFER_NO_DEVICE ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_IO);
}

void LIBUSB_CALL FtdiCable::OnIn(libusb_transfer* transfer) {
  auto* self = static_cast<FtdiCable*>(transfer->user_data);
  if (transfer->status == LIBUSB_TRANSFER_COMPLETED) {
    // Each packet starts with the chip's two modem status bytes.
    const size_t packet = size_t(self->ctx_->max_packet_size);
    const size_t got = size_t(transfer->actual_length);
    // A packet too short for them is not the chip's answer: what it held,
    // and so the place of every later sample, is not known.
    if (got % packet == 1 || got == 0) {
      if (self->usb_error_.empty()) self->usb_error_ = "a reply of " + std::to_string(got % packet) + " bytes";
      --self->ins_pending_;
      return;
    }
    for (size_t at = 0; at + 2 < got; at += packet) {
      const size_t end = std::min(got, at + packet);
      for (size_t k = at + 2; k < end; ++k) {
        if (self->received_ >= self->samples_base_) self->samples_.push_back(transfer->buffer[k]);
        ++self->received_;
      }
    }
    if (!self->reading_) {
      --self->ins_pending_;
      return;
    }
    transfer->length = int(packet) * self->PacketsPerRead();
    const int r = libusb_submit_transfer(transfer);
    if (r == 0) return;
    if (self->usb_error_.empty()) self->usb_error_ = libusb_strerror(r);
  } else if (transfer->status != LIBUSB_TRANSFER_CANCELLED && self->usb_error_.empty()) {
    self->usb_error_ = TransferProblem(transfer);
  }
  --self->ins_pending_;
}

void LIBUSB_CALL FtdiCable::OnOut(libusb_transfer* transfer) {
  auto* self = static_cast<FtdiCable*>(transfer->user_data);
  if ((transfer->status != LIBUSB_TRANSFER_COMPLETED || transfer->actual_length != transfer->length) &&
      self->usb_error_.empty())
    self->usb_error_ = transfer->status == LIBUSB_TRANSFER_COMPLETED ? "short write" : TransferProblem(transfer);
  --self->outs_in_flight_;
}

bool FtdiCable::StartReads() {
  reading_ = true;
  const int size = int(ctx_->max_packet_size);
  for (int i = 0; i < kPendingIns; ++i) {
    libusb_transfer* in = libusb_alloc_transfer(0);
    if (!in) {
      Lose("out of memory");
      return false;
    }
    ins_.push_back(in);
    auto* buffer = static_cast<unsigned char*>(std::malloc(size_t(size) * kMostPacketsPerRead));
    if (!buffer) {
      Lose("out of memory");
      return false;
    }
    // libftdi names its endpoints from the chip's side: out_ep is the one
    // the program reads.
    libusb_fill_bulk_transfer(in, ctx_->usb_dev, uint8_t(ctx_->out_ep), buffer, size, OnIn, this, 0);
    in->flags = LIBUSB_TRANSFER_FREE_BUFFER;
    const int r = libusb_submit_transfer(in);
    if (r != 0) {
      Lose(libusb_strerror(r));
      return false;
    }
    ++ins_pending_;
  }
  return true;
}

bool FtdiCable::Submit() {
  if (!usb_error_.empty()) {
    Lose(usb_error_);
    return false;
  }
  while (!queue_.empty() && outs_in_flight_ < kMostOutsInFlight) {
    // A byte that finds the read FIFO full is not played: no more goes out
    // than the samples not yet back leave room for.
    const size_t room = kMostUnread - size_t(sent_ - received_);
    const size_t n = std::min({queue_.size(), kMostOut, room});
    // Tiny writes while more waits cost a transfer each: wait for a packet.
    if (n == 0 || (n < queue_.size() && n < std::min(PerPacket(), kMostOut))) break;
    libusb_transfer* out = libusb_alloc_transfer(0);
    auto* buffer = static_cast<unsigned char*>(std::malloc(n));
    if (!out || !buffer) {
      libusb_free_transfer(out);
      std::free(buffer);
      Lose("out of memory");
      return false;
    }
    std::copy_n(queue_.begin(), n, buffer);
    libusb_fill_bulk_transfer(out, ctx_->usb_dev, uint8_t(ctx_->in_ep), buffer, int(n), OnOut, this, 0);
    out->flags = LIBUSB_TRANSFER_FREE_BUFFER | LIBUSB_TRANSFER_FREE_TRANSFER;
    const int r = libusb_submit_transfer(out);
    if (r != 0) {
      out->flags = 0;
      std::free(buffer);
      libusb_free_transfer(out);
      Lose(libusb_strerror(r));
      return false;
    }
    ++outs_in_flight_;
    queue_.erase(queue_.begin(), queue_.begin() + long(n));
    sent_ += n;
  }
  return true;
}

bool FtdiCable::Pump() {
  const int r = board_.HandleEvents(kEventWaitUs);
  if (r != 0) {
    Lose(libusb_strerror(r));
    return false;
  }
  if (!usb_error_.empty()) {
    Lose(usb_error_);
    return false;
  }
  return true;
}

bool FtdiCable::AwaitSample(uint64_t index) {
  SampleWatch watch{received_, clock_->now_ns()};
  while (received_ <= index) {
    // The chip sends a packet of samples as soon as it is full and a short
    // one only when its latency timer runs out: bytes of the present levels
    // (a hold a little longer, which is always allowed) keep the packets
    // filling until the sample is back.
    if (queue_.empty()) TopUp(last_byte_);
    if (!Submit() || !Pump()) return false;
    if (!watch.StillComing(received_, clock_->now_ns())) {
      Lose("no samples came back");
      return false;
    }
  }
  return true;
}

bool FtdiCable::Hold(uint64_t hold_ns, uint64_t* carry_until_ns) {
  const uint64_t index = queued_ - 1;
  const uint8_t levels = last_byte_;
  uint64_t until = UINT64_MAX;
  SampleWatch watch{received_, clock_->now_ns()};
  for (;;) {
    const uint64_t now = clock_->now_ns();
    if (received_ > index) {
      // Each look gives a bound; the earliest is the best.
      const uint64_t later = received_ - 1 - index;
      until = std::min(until, now - std::min(now, later * kFastestSampleNs) + hold_ns);
      if (carry_until_ns) {
        *carry_until_ns = until;
        return true;
      }
      return WaitUntilPumping(until);
    }
    // Bytes of the same levels fill the packet its sample comes back in.
    if (queue_.empty()) TopUp(levels);
    if (!Submit() || !Pump()) return false;
    if (!watch.StillComing(received_, now)) {
      Lose("no samples came back");
      return false;
    }
  }
}

bool FtdiCable::WaitUntilPumping(uint64_t deadline_ns) {
  for (;;) {
    const uint64_t now = clock_->now_ns();
    if (now >= deadline_ns) return true;
    if (deadline_ns - now > 2'000'000 && ins_pending_ == kPendingIns && sent_ == received_) {
      // Nothing on its way: sleep, the reads wait in the kernel meanwhile.
      clock_->delay_ms(unsigned((deadline_ns - now) / 1'000'000 - 1));
      continue;
    }
    if (!Submit() || !Pump()) return false;
  }
}

bool FtdiCable::Poll(const FtdiPiece& poll, bool* ready, uint64_t* waited_ns) {
  *ready = false;
  *waited_ns = 0;
  if (poll.ends_if_ready && last_poll_ready_) {
    *ready = true;
    return true;
  }
  // Samples stream back while bytes of the poll's levels keep the chip
  // playing two packets ahead: the sample that shows ready is seen about a
  // packet after the chip played it. Data-out while the poll's levels are
  // out shows from the sample of the byte after its first one on.
  const uint64_t first = queued_ - 1;
  const uint8_t levels = last_byte_;
  const uint64_t start = clock_->now_ns();
  // Until the first byte's sample is back, when the poll's levels may go
  // (the hold merged into it) is not known.
  uint64_t least_until = UINT64_MAX;
  uint64_t give_up = poll.least_ns > 0 ? UINT64_MAX : start + poll.limit_ns;
  uint64_t scan = first + 1;
  const uint64_t least_samples = (poll.least_ns + kFastestSampleNs - 1) / kFastestSampleNs;
  SampleWatch watch{received_, start};
  for (;;) {
    // The time is taken before the next bytes go out: a program put aside
    // past the limit still has data-out sampled once more, so a loaded
    // machine never turns a chip that finished meanwhile into a time-out.
    const uint64_t now = clock_->now_ns();
    if (least_until == UINT64_MAX && received_ > first) {
      const uint64_t later = received_ - 1 - first;
      least_until = now - std::min(now, later * kFastestSampleNs) + poll.least_ns;
      if (poll.least_ns > 0) give_up = least_until + poll.limit_ns;
    }
    const bool over = now >= give_up;
    if (over) {
      const uint64_t last = queued_;
      Queue(levels, 1);
      if (!AwaitSample(last)) return false;
    }
    for (; scan < received_ && !*ready; ++scan) *ready = DataOutAt(scan);
    // The levels were out long enough by the chip's count when the sample
    // that showed ready came that many bytes after the first.
    const bool held = now >= least_until || scan - 1 - first >= least_samples;
    if ((*ready && held) || over) {
      *waited_ns = now - start;
      last_poll_ready_ = *ready;
      return true;
    }
    TopUp(levels);
    if (!Submit() || !Pump()) return false;
    if (!watch.StillComing(received_, now)) {
      Lose("no samples came back");
      return false;
    }
  }
}

void FtdiCable::play(std::span<const LineStep> steps, PlayResult& result) {
  if (steps.empty()) return;
  if (!ctx_) {
    result.lost = lost_.empty() ? board_.Named() + " is not open" : lost_;
    return;
  }
  const std::vector<FtdiPiece> pieces = ScheduleFtdiSteps(steps, pins_);
  auto stop = [&] { result.lost = lost_; };
  if (!WaitUntilPumping(carry_until_ns_)) return stop();
  carry_until_ns_ = 0;
  // Samples of earlier sequences still on their way are nobody's.
  samples_.clear();
  samples_base_ = queued_;
  std::deque<uint64_t> wanted;  // samples to hand over, in order
  auto hand_over = [&](uint64_t upto) {
    for (; !wanted.empty() && wanted.front() < upto; wanted.pop_front())
      result.samples.push_back(DataOutAt(wanted.front()));
  };
  for (const FtdiPiece& piece : pieces) {
    const uint64_t first = queued_;
    for (size_t k = 0; k < piece.bytes.size(); ++k) Queue(piece.bytes[k], 1);
    for (size_t k : piece.samples) wanted.push_back(first + k);
    if (!piece.bytes.empty()) last_poll_ready_ = false;
    if (!Submit()) return stop();
    switch (piece.end) {
      case FtdiPiece::End::kNone:
        break;
      case FtdiPiece::End::kHold:
        if (!Hold(piece.hold_ns, piece.carries ? &carry_until_ns_ : nullptr)) return stop();
        break;
      case FtdiPiece::End::kPoll: {
        bool ready = false;
        uint64_t waited_ns = 0;
        if (!Poll(piece, &ready, &waited_ns)) return stop();
        // Every sample wanted before the poll came back ahead of its own.
        hand_over(received_);
        result.samples.push_back(ready);
        result.waited_ns.push_back(waited_ns);
        break;
      }
    }
    hand_over(received_);
  }
  if (!wanted.empty() && !AwaitSample(wanted.back())) return stop();
  hand_over(received_);
}

}  // namespace

std::unique_ptr<Cable> OpenFtdiCable(const std::string& device, const PinMap& pins, Clock& clock,
                                     std::string* error) {
  for (unsigned pin : {pins.sk, pins.data_out, pins.di, pins.cs, pins.acc[0], pins.acc[1]}) {
    if (pin >= kFtdiBitBangPins) {
      if (error) *error = "--pins: an FTDI cable has the bit-bang pins 0-" + std::to_string(kFtdiBitBangPins - 1) + ", not " + std::to_string(pin);
      return nullptr;
    }
  }
  return OpenedOrWhyNot(std::make_unique<FtdiCable>(device, pins, clock), error);
}

}  // namespace t726
