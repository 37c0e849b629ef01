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
#include "cable/usb_names.h"

namespace t726 {

namespace {

using namespace ftdi_timing;

constexpr int kVendor = 0x0403;
// The chips the cable drives, by their default product ids: FT232R,
// FT232H, FT2232H.
constexpr int kProducts[] = {0x6001, 0x6014, 0x6010};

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

std::string Named(const std::string& device) {
  return device.empty() ? "FTDI cable" : "FTDI cable " + device;
}

// libftdi's text for its last failure, when it has one: after a failure it
// did not describe itself it still says "all fine".
std::string FtdiText(ftdi_context* ctx, const std::string& otherwise) {
  const char* text = ctx ? ftdi_get_error_string(ctx) : nullptr;
  if (!text || !*text || std::strcmp(text, "all fine") == 0) return otherwise;
  return text;
}

// libftdi's own reading of its device strings: numbers in C notation.
bool ParseNumber(const char*& p, unsigned* value, int base = 0) {
  char* end = nullptr;
  errno = 0;
  *value = unsigned(std::strtoul(p, &end, base));
  if (end == p || errno != 0) return false;
  p = end;
  return true;
}

struct Wanted {
  enum Kind { kAny, kBusAddress, kIds, kSerial } kind = kAny;
  unsigned bus = 0, address = 0, vendor = 0, product = 0, index = 0;
  std::string serial;
};

bool ParseDevice(const std::string& device, Wanted* wanted) {
  if (device.empty()) return true;
  if (device.size() < 2 || device[1] != ':') return false;
  const char* p = device.c_str() + 2;
  switch (device[0]) {
    case 'd':
      wanted->kind = Wanted::kBusAddress;
      // Bus and device as lsusb prints them: decimal with leading zeros.
      return ParseNumber(p, &wanted->bus, 10) && *p++ == '/' &&
             ParseNumber(p, &wanted->address, 10) && *p == '\0';
    case 'i':
    case 's':
      if (!ParseNumber(p, &wanted->vendor) || *p++ != ':' || !ParseNumber(p, &wanted->product))
        return false;
      if (device[0] == 's') {
        wanted->kind = Wanted::kSerial;
        if (*p++ != ':') return false;
        wanted->serial = p;
        return true;
      }
      wanted->kind = Wanted::kIds;
      if (*p == '\0') return true;
      return *p++ == ':' && ParseNumber(p, &wanted->index) && *p == '\0';
    default:
      return false;
  }
}

class FtdiCable : public Cable {
 public:
  FtdiCable(std::string device, const PinMap& pins, Clock& clock)
      : device_(std::move(device)), pins_(pins), clock_(&clock) {}
  ~FtdiCable() override { Close(); }

  // Empty on success; otherwise why not, for the technician.
  std::string Open();

  void play(std::span<const LineStep> steps, PlayResult& result) override;
  std::string unavailable_reason() const override { return lost_; }

 private:
  std::string Find(libusb_device** found);
  std::string Claim(libusb_device* dev);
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

  std::string device_;
  PinMap pins_;
  Clock* clock_;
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

std::string FtdiCable::Find(libusb_device** found) {
  Wanted wanted;
  if (!ParseDevice(device_, &wanted))
    return "FTDI device string \"" + device_ +
           "\" not understood: use i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL or d:BUS/DEV";
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx_->usb_ctx, &list);
  if (count < 0)
    return "cannot list the USB devices (" + std::string(libusb_strerror(int(count))) + ")";
  std::string denied;
  unsigned index = wanted.index;
  for (ssize_t i = 0; i < count && !*found; ++i) {
    libusb_device* dev = list[i];
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(dev, &desc) != 0) continue;
    bool match = false;
    switch (wanted.kind) {
      case Wanted::kAny:
        match = desc.idVendor == kVendor &&
                std::find(std::begin(kProducts), std::end(kProducts), desc.idProduct) !=
                    std::end(kProducts);
        break;
      case Wanted::kBusAddress:
        match = libusb_get_bus_number(dev) == wanted.bus &&
                libusb_get_device_address(dev) == wanted.address;
        break;
      case Wanted::kIds:
        match = desc.idVendor == wanted.vendor && desc.idProduct == wanted.product && index-- == 0;
        break;
      case Wanted::kSerial: {
        if (desc.idVendor != wanted.vendor || desc.idProduct != wanted.product) break;
        libusb_device_handle* handle = nullptr;
        const int r = libusb_open(dev, &handle);
        if (r == LIBUSB_ERROR_ACCESS) denied = UsbDeviceNode(dev);
        if (r != 0) break;
        unsigned char serial[256] = {};
        if (desc.iSerialNumber != 0 &&
            libusb_get_string_descriptor_ascii(handle, desc.iSerialNumber, serial, sizeof serial) > 0)
          match = wanted.serial == reinterpret_cast<const char*>(serial);
        libusb_close(handle);
        break;
      }
    }
    if (match) *found = libusb_ref_device(dev);
  }
  libusb_free_device_list(list, 1);
  if (*found) return {};
  if (!denied.empty())
    return "No access to " + denied + " to read its serial number: install the udev rule " +
           "60-t726prog.rules (make install), plug the cable in again, or join group plugdev";
  if (device_.empty())
    return "No FTDI cable found: plug it in; lsusb should list 0403:6001 (FT232R), "
           "0403:6014 (FT232H) or 0403:6010 (FT2232H)";
  return "No FTDI cable at " + device_ +
         ": is it plugged in? lsusb lists it (d:BUS/DEV from its Bus and Device numbers, "
         "s:VID:PID:SERIAL with the serial from lsusb -v)";
}

// Opens and claims the device; the first thing that stands in the way is
// named in words a technician can act on.
std::string FtdiCable::Claim(libusb_device* dev) {
  const std::string node = UsbDeviceNode(dev);
  libusb_device_handle* handle = nullptr;
  int r = libusb_open(dev, &handle);
  if (r == LIBUSB_ERROR_ACCESS)
    return "No access to " + Named(device_) + " (" + node +
           "): install the udev rule 60-t726prog.rules (make install) and plug the cable in " +
           "again, or join group plugdev (sudo adduser $USER plugdev), log in again";
  if (r == LIBUSB_ERROR_NO_DEVICE) return Named(device_) + " (" + node + ") was unplugged";
  if (r != 0) return Named(device_) + " (" + node + "): " + libusb_strerror(r);
  // The kernel's serial driver binds to every FTDI chip it knows; the cable
  // needs the chip to itself.
  std::string held;
  if (libusb_kernel_driver_active(handle, 0) == 1) {
    r = libusb_detach_kernel_driver(handle, 0);
    if (r != 0 && r != LIBUSB_ERROR_NOT_FOUND)
      held = Named(device_) + " (" + node +
             ") is held by the kernel's serial driver (ftdi_sio), which could not be detached (" +
             libusb_strerror(r) + "): sudo rmmod ftdi_sio, or run t726prog as root";
  }
  // Claimed here first, so a refusal says which: another program holds
  // the chip, or it is gone.
  if (held.empty()) {
    r = libusb_claim_interface(handle, 0);
    if (r == LIBUSB_ERROR_BUSY)
      held = Named(device_) + " (" + node + ") is in use by another program: close it and try again";
    else if (r == LIBUSB_ERROR_NO_DEVICE)
      held = Named(device_) + " (" + node + ") was unplugged";
    else if (r != 0)
      held = Named(device_) + " (" + node + "): " + libusb_strerror(r);
    else
      libusb_release_interface(handle, 0);
  }
  libusb_close(handle);
  if (!held.empty()) return held;

  ctx_->module_detach_mode = DONT_DETACH_SIO_MODULE;
  r = ftdi_usb_open_dev(ctx_, dev);
  if (r == -5 || r == -3)
    return Named(device_) + " (" + node + ") is in use by another program: close it and try again";
  if (r == -4 || r == -8)
    return "No access to " + Named(device_) + " (" + node +
           "): install the udev rule 60-t726prog.rules (make install) or join group plugdev";
  if (r < 0) return Named(device_) + " (" + node + "): " + FtdiText(ctx_, "cannot be opened");
  return {};
}

std::string FtdiCable::Open() {
  Close();
  ctx_ = ftdi_new();
  if (!ctx_) return "cannot start libftdi (no USB support on this system?)";
  auto fail = [&](const std::string& why) {
    Close();
    return why;
  };
  ftdi_set_interface(ctx_, INTERFACE_A);
  libusb_device* dev = nullptr;
  std::string why = Find(&dev);
  if (!why.empty()) return fail(why);
  why = Claim(dev);
  libusb_unref_device(dev);
  if (!why.empty()) {
    // libftdi holds nothing after a failed open; Close() frees the rest.
    return fail(why);
  }
  if (ctx_->type != TYPE_R && ctx_->type != TYPE_232H && ctx_->type != TYPE_2232H) {
    ftdi_usb_close(ctx_);
    return fail(Named(device_) +
                " is an FTDI chip that t726prog does not drive: use an FT232R, FT232H or FT2232H "
                "(channel A)");
  }
  // The lines go idle at once: a bit-bang pin comes up driving whatever the
  // chip's latch held, and low access lines would wake the pager.
  const uint8_t idle = FtdiByte(line::kIdle, pins_);
  if (ftdi_tcioflush(ctx_) < 0 || ftdi_set_bitmode(ctx_, Outputs(), BITMODE_SYNCBB) < 0 ||
      ftdi_write_data(ctx_, &idle, 1) != 1 || ftdi_set_baudrate(ctx_, kBaudRate) < 0 ||
      ftdi_set_latency_timer(ctx_, kLatencyMs) < 0)
    return fail(Named(device_) + ": cannot set up bit-bang mode (" +
                FtdiText(ctx_, "the chip did not answer") + ")");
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
  if (!ctx_) return;
  // Every transfer must have come back before its memory goes.
  reading_ = false;
  for (libusb_transfer* in : ins_) libusb_cancel_transfer(in);
  const uint64_t give_up = clock_->now_ns() + kCloseWaitNs;
  while ((ins_pending_ > 0 || outs_in_flight_ > 0) && clock_->now_ns() < give_up) {
    timeval tv{0, kEventWaitUs};
    libusb_handle_events_timeout_completed(ctx_->usb_ctx, &tv, nullptr);
  }
  // One that never came back is left, not freed under libusb.
  if (ins_pending_ == 0)
    for (libusb_transfer* in : ins_) libusb_free_transfer(in);
  ins_.clear();
  if (ctx_->usb_dev) {
    // Idle lines, then the pins back to the serial port they were.
    const uint8_t idle = FtdiByte(line::kIdle, pins_);
    if (last_byte_ != idle) ftdi_write_data(ctx_, &idle, 1);
    ftdi_set_bitmode(ctx_, 0, BITMODE_RESET);
    ftdi_usb_close(ctx_);
  }
  ftdi_free(ctx_);
  ctx_ = nullptr;
  ins_pending_ = outs_in_flight_ = 0;
}

void FtdiCable::Lose(const std::string& what) {
  lost_ = Named(device_) + " was unplugged or stopped answering (" + what + ")";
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
  timeval tv{0, kEventWaitUs};
  const int r = libusb_handle_events_timeout_completed(ctx_->usb_ctx, &tv, nullptr);
  if (r != 0 && r != LIBUSB_ERROR_INTERRUPTED && r != LIBUSB_ERROR_TIMEOUT) {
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
    result.lost = lost_.empty() ? Named(device_) + " is not open" : lost_;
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
  auto cable = std::make_unique<FtdiCable>(device, pins, clock);
  std::string why = cable->Open();
  if (!why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  return cable;
}

}  // namespace t726
