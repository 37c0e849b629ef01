#include "cable/ch341a_cable.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <vector>

#include "cable/ch341a_schedule.h"
#include "cable/usb_board.h"

namespace t726 {

namespace {

using namespace ch341a;
using namespace ch341a_transport;

constexpr UsbId kCh341aIds[] = {{0x1A86, 0x5512}};  // the chip in its I2C/SPI/parallel mode
constexpr UsbBoardKind kCh341aBoard{"CH341A board", kCh341aIds, 0, nullptr, {0x1A86, 0x7523},
                                    "a CH341 in serial mode: set the board's jumper to programmer mode (I2C/SPI) "
                                    "and plug it in again"};
constexpr uint8_t kEndpointOut = 0x02, kEndpointIn = 0x82;
constexpr uint8_t kVendorIn = 0xC0;  // a vendor request, device to host
constexpr uint8_t kVersionRequest = 0x5F;
constexpr unsigned kControlTimeoutMs = 500;
// Nothing back for this long while the cable waits for the chip: it is gone.
constexpr uint64_t kSilenceNs = 2'000'000'000;

class Ch341aCable : public Cable {
 public:
  Ch341aCable(std::string device, const PinMap& pins, Clock& clock)
      : board_(kCh341aBoard, std::move(device)), pins_(pins), clock_(&clock) {}
  ~Ch341aCable() override { Close(); }

  // Empty on success; otherwise why not, for the technician.
  std::string Open();

  void play(std::span<const LineStep> steps, PlayResult& result) override;
  std::string unavailable_reason() const override { return lost_; }

 private:
  struct Transfer {
    libusb_transfer* usb = nullptr;
    std::vector<uint8_t> buffer;
    bool in = false;
    bool done = false;
    unsigned generation = 0;  // the schedule it belongs to
    size_t packet = 0;        // IN: the packet whose reply it takes
    size_t samples = 0;       // IN: the bytes that reply must hold
  };

  void Close();
  void Release();
  // Leaves the board and says why; the steps after it are not played.
  void Lose(const std::string& what);
  void Stop(PlayResult& result) const { result.lost = lost_; }

  bool Submit(bool in, size_t packet, std::vector<uint8_t> bytes, size_t samples = 0);
  // Handles transfers as they complete until `enough` holds. False when
  // the board is gone or fell silent.
  bool Pump(const std::function<bool()>& enough);
  size_t OutsInFlight() const {
    return size_t(std::count_if(flight_.begin(), flight_.end(), [](const auto& t) { return !t->in; }));
  }
  // Sends the schedule's packets not yet sent, with an IN transfer queued
  // before each OUT for every packet that has a reply; with `wait`, until
  // every reply is back.
  bool Send(bool wait);
  bool DataOut(size_t sample) const {
    const SamplePlace& place = schedule_->samples()[sample];
    const std::vector<uint8_t>& reply = replies_[place.packet];
    return place.index < reply.size() && ((reply[place.index] >> pins_.data_out) & 1u);
  }
  bool Replied(size_t sample) const {
    const SamplePlace& place = schedule_->samples()[sample];
    return place.packet < replies_.size() && place.index < replies_[place.packet].size();
  }

  UsbBoard board_;
  PinMap pins_;
  Clock* clock_;
  std::string lost_;

  uint8_t lines_ = line::kIdle;
  std::unique_ptr<UioSchedule> schedule_;
  unsigned generation_ = 0;
  size_t sent_ = 0;                            // packets of the schedule sent
  std::vector<std::vector<uint8_t>> replies_;  // by packet, as they came back
  std::deque<std::unique_ptr<Transfer>> flight_;
  std::string failed_;  // what a transfer that ended badly said
  bool gone_ = false;   // the board was unplugged
  // The last step's hold, carried over to the next sequence.
  uint64_t carry_until_ns_ = 0;
};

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

void LIBUSB_CALL Completed(libusb_transfer* usb) { static_cast<bool*>(usb->user_data)[0] = true; }

bool Ch341aCable::Submit(bool in, size_t packet, std::vector<uint8_t> bytes, size_t samples) {
  auto transfer = std::make_unique<Transfer>();
  transfer->in = in;
  transfer->packet = packet;
  transfer->samples = samples;
  transfer->generation = generation_;
  transfer->buffer = std::move(bytes);
  transfer->usb = libusb_alloc_transfer(0);
  if (!transfer->usb) {
    Lose("out of memory");
    return false;
  }
  // No time-out of its own: an IN waits as long as the packets before its
  // own take on the chip, and Pump() watches for silence.
  libusb_fill_bulk_transfer(transfer->usb, board_.handle(), in ? kEndpointIn : kEndpointOut, transfer->buffer.data(),
                            int(transfer->buffer.size()), Completed, &transfer->done, 0);
  const int r = libusb_submit_transfer(transfer->usb);
  if (r != 0) {
    libusb_free_transfer(transfer->usb);
    gone_ = r == LIBUSB_ERROR_NO_DEVICE;
    Lose(libusb_strerror(r));
    return false;
  }
  flight_.push_back(std::move(transfer));
  return true;
}

bool Ch341aCable::Pump(const std::function<bool()>& enough) {
  uint64_t progress_ns = clock_->now_ns();
  for (;;) {
    for (auto it = flight_.begin(); it != flight_.end();) {
      Transfer& t = **it;
      if (!t.done) {
        ++it;
        continue;
      }
      const libusb_transfer_status status = t.usb->status;
      const int length = t.usb->actual_length;
      if (status == LIBUSB_TRANSFER_NO_DEVICE) gone_ = true;
      if (status != LIBUSB_TRANSFER_COMPLETED && failed_.empty())
        failed_ = Said(status);
      else if (!t.in && length != int(t.buffer.size()) && failed_.empty())
        failed_ = "short write";
      // A reply of another length is not the packet's: no sample of it is
      // taken for data-out.
      else if (t.in && length != int(t.samples) && failed_.empty())
        failed_ = "a reply of " + std::to_string(length) + " bytes for " + std::to_string(t.samples) + " samples";
      else if (t.in && status == LIBUSB_TRANSFER_COMPLETED && t.generation == generation_)
        replies_[t.packet].assign(t.buffer.begin(), t.buffer.begin() + length);
      libusb_free_transfer(t.usb);
      it = flight_.erase(it);
      progress_ns = clock_->now_ns();
    }
    if (!failed_.empty()) {
      Lose(failed_);
      return false;
    }
    if (enough()) return true;
    if (clock_->now_ns() - progress_ns > kSilenceNs) {
      Lose("no reply came back");
      return false;
    }
    const int r = board_.HandleEvents(100'000);
    if (r != 0) {
      gone_ = r == LIBUSB_ERROR_NO_DEVICE;
      Lose(libusb_strerror(r));
      return false;
    }
  }
}

bool Ch341aCable::Send(bool wait) {
  const std::vector<Packet>& packets = schedule_->packets();
  if (replies_.size() < packets.size()) replies_.resize(packets.size());
  while (sent_ < packets.size()) {
    if (!Pump([&] { return OutsInFlight() < kOutsInFlight; })) return false;
    const size_t n = std::min(kPacketsPerOut, packets.size() - sent_);
    // The chip keeps one reply at most: every reply of this transfer has
    // an IN waiting for it before the packets go out.
    for (size_t p = sent_; p < sent_ + n; ++p)
      if (packets[p].samples > 0 && !Submit(true, p, std::vector<uint8_t>(kPacketBytes), packets[p].samples))
        return false;
    std::vector<uint8_t> out;
    out.reserve(n * kPacketBytes);
    for (size_t p = sent_; p < sent_ + n; ++p) out.insert(out.end(), packets[p].bytes.begin(), packets[p].bytes.end());
    if (!Submit(false, 0, std::move(out))) return false;
    sent_ += n;
  }
  if (!wait) return true;
  return Pump([&] {
    return std::none_of(flight_.begin(), flight_.end(), [&](const auto& t) { return t->generation == generation_; });
  });
}

std::string Ch341aCable::Open() {
  Close();
  if (std::string why = board_.Open(); !why.empty()) return why;
  auto fail = [&](const std::string& why) {
    Close();
    return why;
  };
  // A board that does not give its version is not a CH341A the cable can
  // drive (or it hangs): nothing goes out on its pins.
  unsigned char version[2] = {};
  const int r = libusb_control_transfer(board_.handle(), kVendorIn, kVersionRequest, 0, 0, version, sizeof version,
                                        kControlTimeoutMs);
  if (r == LIBUSB_ERROR_NO_DEVICE) return fail(board_.Placed() + " was unplugged");
  if (r != int(sizeof version))
    return fail(board_.Placed() + " does not answer the version request (" +
                (r < 0 ? std::string(libusb_strerror(r)) : std::to_string(r) + " bytes") +
                "): is it a CH341A in programmer mode? Plug it in again");
  // The levels first and then the directions, so the pins come up idle:
  // low access lines would wake the pager. The sample at the end shows the
  // stream is played.
  ++generation_;
  schedule_ = std::make_unique<UioSchedule>(pins_, line::kIdle);
  sent_ = 0;
  replies_.clear();
  schedule_->Hold(LineStep{});
  schedule_->Directions();
  schedule_->Hold(LineStep{LineStep::Kind::kHold, line::kIdle, true, 0});
  schedule_->Close();
  if (!Send(true) || !Replied(0)) {
    const std::string lost = lost_.empty() ? board_.Named() + " does not play its UIO stream" : lost_;
    lost_.clear();
    return fail(lost);
  }
  lines_ = line::kIdle;
  return {};
}

void Ch341aCable::Release() {
  // Whatever is still in flight is cancelled and seen to its end, so no
  // transfer outlives its buffer. A loaded machine can take a while to hand
  // back the cancelled ones; a board that is gone ends them at once.
  for (auto& t : flight_)
    if (!t->done) libusb_cancel_transfer(t->usb);
  const uint64_t give_up = clock_->now_ns() + 2'000'000'000;
  while (board_.is_open() && std::any_of(flight_.begin(), flight_.end(), [](const auto& t) { return !t->done; }) &&
         clock_->now_ns() < give_up) {
    if (board_.HandleEvents(50'000) == LIBUSB_ERROR_NO_DEVICE) break;
  }
  for (auto& t : flight_)
    if (t->done) libusb_free_transfer(t->usb);
  // One not done by now is left to libusb_exit(), not freed under it.
  flight_.clear();
}

void Ch341aCable::Close() {
  // What was sent without waiting goes out first, then idle lines; the
  // pins keep driving them after the program, so the pager stays asleep.
  // (A failure meanwhile closes the board from within Pump().)
  if (board_.is_open() && !gone_ && Pump([&] { return flight_.empty(); }) && board_.is_open() &&
      lines_ != line::kIdle) {
    UioSchedule idle(pins_, lines_);
    idle.Hold(LineStep{});
    idle.Close();
    std::vector<uint8_t> bytes(idle.packets()[0].bytes.begin(), idle.packets()[0].bytes.end());
    int done = 0;
    libusb_bulk_transfer(board_.handle(), kEndpointOut, bytes.data(), int(bytes.size()), &done, kControlTimeoutMs);
  }
  if (board_.is_open()) Release();
  board_.Close();
  gone_ = false;
  failed_.clear();
  lines_ = line::kIdle;
  schedule_.reset();
}

void Ch341aCable::Lose(const std::string& what) {
  lost_ = board_.Lost(what);
  Release();
  gone_ = true;
  Close();
}

void Ch341aCable::play(std::span<const LineStep> steps, PlayResult& result) {
  if (steps.empty()) return;
  if (!board_.is_open()) {
    result.lost = lost_.empty() ? board_.Named() + " is not open" : lost_;
    return;
  }
  WaitUntilNs(*clock_, carry_until_ns_);
  carry_until_ns_ = 0;
  ++generation_;
  schedule_ = std::make_unique<UioSchedule>(pins_, lines_);
  sent_ = 0;
  replies_.clear();
  // Samples asked for and not yet back: their place in result.samples and
  // in the schedule.
  std::vector<std::pair<size_t, size_t>> waiting;
  auto hand_over = [&] {
    std::erase_if(waiting, [&](const std::pair<size_t, size_t>& w) {
      if (!Replied(w.second)) return false;
      result.samples[w.first] = DataOut(w.second);
      return true;
    });
  };
  auto sample_next = [&] {
    waiting.emplace_back(result.samples.size(), schedule_->samples().size());
    result.samples.push_back(false);
  };
  // Data-out was seen high at the end of a ready poll, with these lines and
  // nothing played since: a second poll ends at once.
  bool seen_ready = false;

  for (const LineStep& step : steps) {
    const bool last = &step == &steps.back();
    if (step.kind == LineStep::Kind::kHold) {
      seen_ready = false;
      if (step.hold_ns <= kLongHoldNs) {
        if (step.sample) sample_next();
        schedule_->Hold(step);
        continue;
      }
      // A long hold: the levels go out with a sample, and the host waits
      // from the moment that sample is back.
      schedule_->Hold(LineStep{LineStep::Kind::kHold, step.lines, true, 0});
      schedule_->Close();
      if (!Send(true)) return Stop(result);
      hand_over();
      const uint64_t until = clock_->now_ns() + step.hold_ns;
      if (last && !step.sample) {
        carry_until_ns_ = until;
        continue;
      }
      WaitUntilNs(*clock_, until);
      if (step.sample) {
        sample_next();
        schedule_->Hold(LineStep{LineStep::Kind::kHold, step.lines, true, 0});
      }
      continue;
    }

    // Ready poll: rounds of samples in the stream, each sent with what was
    // scheduled before it, until one shows data-out high or the samples
    // span the step's time on the wire.
    if (seen_ready && step.lines == schedule_->lines()) {
      result.samples.push_back(true);
      result.waited_ns.push_back(0);
      continue;
    }
    bool ready = false, started = false;
    uint64_t start_ns = 0, waited_ns = 0;
    for (size_t round = kFirstPollRound;; round = kLaterPollRound) {
      const size_t first = schedule_->samples().size();
      schedule_->PollRound(step.lines, round, kPollSpacingUs);
      schedule_->Close();
      if (!Send(true)) return Stop(result);
      hand_over();
      if (!started) start_ns = schedule_->samples()[first].at_ns, started = true;
      const std::vector<SamplePlace>& samples = schedule_->samples();
      for (size_t i = first; i < samples.size() && !ready; ++i) {
        ready = DataOut(i);
        waited_ns = samples[i].at_ns - start_ns;
      }
      if (ready || waited_ns >= step.hold_ns) break;
    }
    result.samples.push_back(ready);
    result.waited_ns.push_back(waited_ns);
    seen_ready = ready;
  }
  schedule_->Close();
  // Steps after the last sample asked for go out without waiting: the chip
  // plays them in order, and the next sequence queues behind them.
  if (!Send(!waiting.empty())) return Stop(result);
  hand_over();
  lines_ = schedule_->lines();
}

}  // namespace

std::string Ch341aPinsProblem(const PinMap& pins) {
  const std::pair<const char*, unsigned> driven[] = {
      {"sk", pins.sk}, {"di", pins.di}, {"cs", pins.cs}, {"acc", pins.acc[0]}, {"acc", pins.acc[1]}};
  for (const auto& [name, pin] : driven)
    if (pin > 5)
      return "--pins: " + std::string(name) + "=" + std::to_string(pin) +
             " cannot drive: a CH341A drives D0-D5 only (sk, di, cs and acc on 0-5; do on 0-7)";
  if (pins.data_out > 7)
    return "--pins: do=" + std::to_string(pins.data_out) + " is not a CH341A pin: it reads D0-D7 (do on 0-7)";
  return {};
}

std::unique_ptr<Cable> OpenCh341aCable(const std::string& device, const PinMap& pins, Clock& clock,
                                       std::string* error) {
  if (std::string why = Ch341aPinsProblem(pins); !why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  auto cable = std::make_unique<Ch341aCable>(device, pins, clock);
  std::string why = cable->Open();
  if (!why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  return cable;
}

}  // namespace t726
