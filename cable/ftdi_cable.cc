#include "cable/ftdi_cable.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cable/usb_names.h"

namespace t726 {

namespace {

using namespace ftdi_timing;

constexpr int kVendor = 0x0403;
// The chips the cable drives, by their default product ids: FT232R,
// FT232H, FT2232H.
constexpr int kProducts[] = {0x6001, 0x6014, 0x6010};

// A hold of more samples than this is waited out on the host instead of
// being played as repeated bytes: the FIFOs stay free for real work.
constexpr size_t kLongHoldSamples = 32;
// The ready poll plays this many bytes per round trip.
constexpr size_t kPollChunk = 32;
// Written bytes are surely played within this long each: the nominal
// sample time and a quarter, in case a chip runs a little slower.
constexpr uint64_t kSlowestSampleNs = kNominalSampleNs + kNominalSampleNs / 4;
// Samples that have not come back within this long mean the chip stopped.
constexpr uint64_t kReadTimeoutNs = 2'000'000'000;
constexpr unsigned kLatencyMs = 1;
constexpr unsigned kTransferTimeoutMs = 100;

std::string Named(const std::string& device) {
  return device.empty() ? "FTDI cable" : "FTDI cable " + device;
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
  // Ends a play that lost the cable: the samples not yet read are gone.
  void Stop(PlayResult& result) const { result.lost = lost_; }

  uint8_t ByteOf(uint8_t lines) const {
    uint8_t byte = 0;
    if (lines & line::kChipSelect) byte |= uint8_t(1u << pins_.cs);
    if (lines & line::kDataIn) byte |= uint8_t(1u << pins_.di);
    if (lines & line::kClock) byte |= uint8_t(1u << pins_.sk);
    if (lines & line::kAccess4) byte |= uint8_t(1u << pins_.acc[0]);
    if (lines & line::kAccess5) byte |= uint8_t(1u << pins_.acc[1]);
    return byte;
  }
  uint8_t Outputs() const { return ByteOf(line::kChipSelect | line::kDataIn | line::kClock | line::kAccess); }
  bool DataOut(size_t index) const { return (in_[index] >> pins_.data_out) & 1u; }

  void Emit(uint8_t lines, size_t count) {
    out_.insert(out_.end(), count, ByteOf(lines));
    lines_ = lines;
  }
  size_t Emitted() const { return written_ + out_.size(); }
  // Puts every queued byte on the wire, reading samples back as the FIFOs
  // require; the writes complete on their own (a later read or Drain()
  // collects them). False when the cable is gone.
  bool Write();
  // Waits for every write still on its way. False when one failed.
  bool Drain();
  // Reads back until no more than `unread` samples wait in the chip.
  bool ReadBack(size_t unread);
  bool Flush() { return Write() && ReadBack(0); }
  // Adds bytes of the present levels (a longer hold) until the samples
  // waiting fill whole USB packets, so reading them all waits for no timer.
  void PadToPacket();

  std::string device_;
  PinMap pins_;
  Clock* clock_;
  ftdi_context* ctx_ = nullptr;
  std::string lost_;

  // The sequence being played: bytes queued, written and their samples.
  std::vector<uint8_t> out_;
  size_t written_ = 0;
  std::vector<uint8_t> in_;
  uint8_t lines_ = line::kIdle;
  // Writes submitted and not yet collected, with their bytes.
  struct InFlight {
    std::vector<uint8_t> bytes;
    ftdi_transfer_control* control = nullptr;
  };
  std::deque<InFlight> in_flight_;
  // When every byte of a collected write has surely been played.
  uint64_t played_by_ns_ = 0;
  // The last step's hold, carried over to the next sequence.
  uint64_t carry_until_ns_ = 0;
  // Samples played but not read when the last sequence ended.
  size_t stale_ = 0;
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
  if (r < 0) return Named(device_) + " (" + node + "): " + ftdi_get_error_string(ctx_);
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
  const uint8_t idle = ByteOf(line::kIdle);
  if (ftdi_tcioflush(ctx_) < 0 || ftdi_set_bitmode(ctx_, Outputs(), BITMODE_SYNCBB) < 0 ||
      ftdi_write_data(ctx_, &idle, 1) != 1 || ftdi_set_baudrate(ctx_, kBaudRate) < 0 ||
      ftdi_set_latency_timer(ctx_, kLatencyMs) < 0)
    return fail(Named(device_) + ": cannot set up bit-bang mode (" +
                ftdi_get_error_string(ctx_) + ")");
  lines_ = line::kIdle;
  written_ = 1;
  out_.clear();
  in_.clear();
  played_by_ns_ = clock_->now_ns() + kSlowestSampleNs;
  if (!ReadBack(0)) {
    std::string lost = lost_;
    lost_.clear();
    return lost;
  }
  written_ = 0;
  stale_ = 0;
  in_.clear();
  return {};
}

void FtdiCable::Close() {
  if (!ctx_) return;
  for (InFlight& write : in_flight_) ftdi_transfer_data_done(write.control);
  in_flight_.clear();
  if (ctx_->usb_dev) {
    // Idle lines, then the pins back to the serial port they were.
    const uint8_t idle = ByteOf(line::kIdle);
    if (lines_ != line::kIdle) ftdi_write_data(ctx_, &idle, 1);
    ftdi_set_bitmode(ctx_, 0, BITMODE_RESET);
    ftdi_usb_close(ctx_);
  }
  ftdi_free(ctx_);
  ctx_ = nullptr;
}

void FtdiCable::Lose(const std::string& what) {
  lost_ = Named(device_) + " was unplugged or stopped answering (" + what + ")";
  Close();
}

bool FtdiCable::Write() {
  size_t at = 0;
  while (at < out_.size()) {
    // A byte that finds the read FIFO full is not played: a write takes no
    // more than the room left there, and a full FIFO is read first.
    if (written_ - in_.size() >= kMostUnread && !ReadBack(kMostUnread - 1)) return false;
    const size_t n = std::min({kMostOut, out_.size() - at, kMostUnread - (written_ - in_.size())});
    // Submitted without waiting: the next transfer need not wait for this
    // one to be confirmed, and the chip takes the bytes in order.
    InFlight& write = in_flight_.emplace_back();
    write.bytes.assign(out_.begin() + long(at), out_.begin() + long(at + n));
    write.control = ftdi_write_data_submit(ctx_, write.bytes.data(), int(n));
    if (!write.control) {
      in_flight_.pop_back();
      Lose(ftdi_get_error_string(ctx_));
      return false;
    }
    written_ += n;
    at += n;
  }
  out_.clear();
  return true;
}

bool FtdiCable::Drain() {
  while (!in_flight_.empty()) {
    const int r = ftdi_transfer_data_done(in_flight_.front().control);
    const size_t n = in_flight_.front().bytes.size();
    in_flight_.pop_front();
    if (r != int(n)) {
      Lose(r < 0 ? ftdi_get_error_string(ctx_) : "short write");
      return false;
    }
    played_by_ns_ = std::max(played_by_ns_, clock_->now_ns()) + n * kSlowestSampleNs;
  }
  return true;
}

// The chip sends a full packet as soon as it holds one and a short one
// only when its latency timer runs out: reading whole packets never waits
// for the timer.
bool FtdiCable::ReadBack(size_t unread) {
  const size_t packet = size_t(ctx_->max_packet_size);
  const size_t per = packet - 2;  // each packet starts with two status bytes
  std::vector<uint8_t> buffer;
  uint64_t progress_ns = clock_->now_ns();
  while (written_ - in_.size() > unread) {
    const size_t pending = written_ - in_.size();
    // Every whole packet there is, so the next writes find room; a tail
    // shorter than a packet comes when the timer sends it.
    const size_t packets = std::max<size_t>(1, pending / per);
    buffer.resize(packets * packet);
    int got = 0;
    const int r = libusb_bulk_transfer(ctx_->usb_dev, uint8_t(ctx_->out_ep), buffer.data(),
                                       int(buffer.size()), &got, kTransferTimeoutMs);
    if (r != 0 && r != LIBUSB_ERROR_TIMEOUT) {
      Lose(libusb_strerror(r));
      return false;
    }
    const size_t before = in_.size();
    for (size_t at = 0; at + 2 < size_t(got); at += packet)
      in_.insert(in_.end(), buffer.begin() + long(at + 2),
                 buffer.begin() + long(std::min(size_t(got), at + packet)));
    const uint64_t now = clock_->now_ns();
    if (in_.size() > before) {
      progress_ns = now;
    } else if (now - progress_ns > kReadTimeoutNs) {
      Lose("no samples came back");
      return false;
    }
  }
  // Samples back means their writes are through.
  return Drain();
}

void FtdiCable::PadToPacket() {
  const size_t per = size_t(ctx_->max_packet_size) - 2;
  const size_t pending = Emitted() - in_.size();
  if (per <= kMostUnread && pending % per != 0) Emit(lines_, per - pending % per);
}

void FtdiCable::play(std::span<const LineStep> steps, PlayResult& result) {
  if (steps.empty()) return;
  if (!ctx_) {
    result.lost = lost_.empty() ? Named(device_) + " is not open" : lost_;
    return;
  }
  WaitUntilNs(*clock_, carry_until_ns_);
  carry_until_ns_ = 0;
  // Samples of the last sequence that nobody needed still wait in the chip;
  // they come first.
  out_.clear();
  in_.clear();
  written_ = stale_;
  stale_ = 0;
  std::vector<size_t> wanted;  // samples to return, by their index in in_
  size_t handed = 0;           // how many of `wanted` went into result.samples
  auto hand_over = [&] {
    for (; handed < wanted.size(); ++handed) result.samples.push_back(DataOut(wanted[handed]));
  };
  // Data-out was seen high at the end of a ready poll, with these lines and
  // nothing played since: a second poll ends at once.
  bool seen_ready = false;
  // A long hold whose ready poll starts during it, and when it is over.
  uint64_t merged_hold_ns = 0;
  uint64_t hold_until = 0;

  for (const LineStep& step : steps) {
    if (step.kind == LineStep::Kind::kHold) {
      seen_ready = false;
      const size_t samples = std::max<size_t>(
          1, size_t((step.hold_ns + kFastestSampleNs - 1) / kFastestSampleNs));
      if (samples <= kLongHoldSamples) {
        Emit(step.lines, samples);
        // In synchronous mode a byte's sample is taken just before it goes
        // out: the end of this step shows in the next byte's sample.
        if (step.sample) wanted.push_back(Emitted());
        continue;
      }
      // A long hold: its one byte goes out, and the host waits until that
      // byte has surely been played and held.
      Emit(step.lines, 1);
      const bool last = &step == &steps.back();
      // A ready poll on the same levels may watch data-out during the hold:
      // the byte goes out with the poll's first chunk, and the levels after
      // the poll still wait for the hold to be over.
      if (!last && !step.sample && (&step + 1)->kind == LineStep::Kind::kUntilReady &&
          (&step + 1)->lines == step.lines) {
        merged_hold_ns = step.hold_ns;
        continue;
      }
      if (!Write() || !Drain()) return Stop(result);
      const uint64_t until = played_by_ns_ + step.hold_ns;
      // The last step's hold may carry over into the next sequence.
      if (last && !step.sample) {
        carry_until_ns_ = until;
        continue;
      }
      WaitUntilNs(*clock_, until);
      if (step.sample) wanted.push_back(Emitted());
      continue;
    }

    // Ready poll: the bytes queued before it go out with its first chunk;
    // then chunks of the same levels, until data-out shows high or the time
    // is up.
    if (seen_ready && step.lines == lines_) {
      result.samples.push_back(true);
      result.waited_ns.push_back(0);
      continue;
    }
    const uint64_t start = clock_->now_ns();
    uint64_t give_up = start + step.hold_ns;
    bool ready = false;
    for (;;) {
      // The time is taken before the chunk goes out: a process put aside
      // past the limit still has data-out sampled once more, so a loaded
      // machine never turns a chip that finished meanwhile into a time-out.
      const uint64_t now = clock_->now_ns();
      const size_t first = Emitted();
      Emit(step.lines, kPollChunk);
      PadToPacket();
      const size_t last = Emitted();
      if (!Flush()) return Stop(result);
      if (merged_hold_ns != 0) {
        hold_until = played_by_ns_ + merged_hold_ns;
        give_up = std::max(give_up, hold_until + step.hold_ns);
        merged_hold_ns = 0;
      }
      hand_over();
      for (size_t i = first + 1; i < last && !ready; ++i) ready = DataOut(i);
      if (ready || now >= give_up) {
        result.samples.push_back(ready);
        result.waited_ns.push_back(now - start);
        break;
      }
    }
    seen_ready = ready;
    WaitUntilNs(*clock_, hold_until);
    hold_until = 0;
  }
  // A sample at the very end needs one more byte to be taken.
  if (handed < wanted.size() && wanted.back() == Emitted()) Emit(lines_, 1);
  if (handed < wanted.size()) {
    PadToPacket();
    if (!Flush()) return Stop(result);
    hand_over();
  } else if (!Write()) {
    return Stop(result);
  }
  stale_ = written_ - in_.size();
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
