#include "cable/ch341a_cable.h"

#include <libusb.h>

#include <algorithm>
#include <vector>

#include "cable/ch341a_schedule.h"
#include "cable/usb_board.h"
#include "cable/usb_cable.h"
#include "cable/usb_transfers.h"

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

std::string Misfit(const UsbReplyWanted& wanted, std::span<const uint8_t> got) {
  return "a reply of " + std::to_string(got.size()) + " bytes for " + std::to_string(wanted.length) + " samples";
}

constexpr UsbTransferRules kRules{kEndpointOut, kEndpointIn, 100'000, Misfit};

class Ch341aCable : public UsbCable {
 public:
  Ch341aCable(std::string device, const PinMap& pins, Clock& clock)
      : UsbCable(kCh341aBoard, std::move(device), pins, clock, kRules) {}
  ~Ch341aCable() override { Close(); }

  // Empty on success; otherwise why not, for the technician.
  std::string Open();

 private:
  // A sequence as it plays: the samples asked for and not yet back (their
  // place in result.samples and in the schedule).
  struct Playing {
    PlayResult& result;
    std::vector<std::pair<size_t, size_t>> waiting;
    // Data-out was seen high at the end of a ready poll, with these lines
    // and nothing played since: a second poll ends at once.
    bool seen_ready = false;
  };

  bool PlaySteps(std::span<const LineStep> steps, PlayResult& result) override;
  void PutIdle() override;

  void NewSchedule(uint8_t from);
  // Sends the schedule's packets not yet sent, with an IN transfer queued
  // before each OUT for every packet that has a reply; with `wait`, until
  // every reply is back.
  bool Send(bool wait);
  bool DataOut(size_t sample) const {
    const SamplePlace& place = schedule_->samples()[sample];
    const std::vector<uint8_t>& reply = transfers_.reply(place.packet);
    return place.index < reply.size() && ((reply[place.index] >> pins_.data_out) & 1u);
  }
  bool Replied(size_t sample) const {
    const SamplePlace& place = schedule_->samples()[sample];
    return place.packet < transfers_.slots() && place.index < transfers_.reply(place.packet).size();
  }

  // The phases of a sequence; false when the board was lost.
  void SampleNext(Playing& p);
  void HandOver(Playing& p);
  // A hold the host waits out, from the reply that shows its levels are out.
  bool LongHold(const LineStep& step, bool last, Playing& p);
  bool Poll(const LineStep& step, Playing& p);
  bool Finish(Playing& p);

  std::unique_ptr<UioSchedule> schedule_;
  size_t sent_ = 0;  // packets of the schedule sent
};

void Ch341aCable::NewSchedule(uint8_t from) {
  schedule_ = std::make_unique<UioSchedule>(pins_, from);
  sent_ = 0;
  transfers_.Begin(0);
}

bool Ch341aCable::Send(bool wait) {
  const std::vector<Packet>& packets = schedule_->packets();
  transfers_.Expect(packets.size());
  while (sent_ < packets.size()) {
    if (!transfers_.Pump([&] { return transfers_.outs_in_flight() < kOutsInFlight; })) return false;
    const size_t n = std::min(kPacketsPerOut, packets.size() - sent_);
    // The chip keeps one reply at most: every reply of this transfer has
    // an IN waiting for it before the packets go out.
    for (size_t p = sent_; p < sent_ + n; ++p)
      if (packets[p].samples > 0 && !transfers_.In(kPacketBytes, {p, packets[p].samples})) return false;
    std::vector<uint8_t> out;
    out.reserve(n * kPacketBytes);
    for (size_t p = sent_; p < sent_ + n; ++p) out.insert(out.end(), packets[p].bytes.begin(), packets[p].bytes.end());
    if (!transfers_.Out(std::move(out))) return false;
    sent_ += n;
  }
  return !wait || transfers_.ScheduleDone();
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
  NewSchedule(line::kIdle);
  schedule_->Hold(LineStep{});
  schedule_->Directions();
  schedule_->Hold(LineStep{LineStep::Kind::kHold, line::kIdle, true, 0});
  schedule_->Close();
  if (!Send(true) || !Replied(0)) {
    const std::string lost =
        transfers_.failed() ? board_.Lost(transfers_.failure()) : board_.Named() + " does not play its UIO stream";
    return fail(lost);
  }
  lines_ = line::kIdle;
  return {};
}

void Ch341aCable::PutIdle() {
  UioSchedule idle(pins_, lines_);
  idle.Hold(LineStep{});
  idle.Close();
  std::vector<uint8_t> bytes(idle.packets()[0].bytes.begin(), idle.packets()[0].bytes.end());
  int done = 0;
  libusb_bulk_transfer(board_.handle(), kEndpointOut, bytes.data(), int(bytes.size()), &done, kControlTimeoutMs);
}

void Ch341aCable::SampleNext(Playing& p) {
  p.waiting.emplace_back(p.result.samples.size(), schedule_->samples().size());
  p.result.samples.push_back(false);
}

void Ch341aCable::HandOver(Playing& p) {
  std::erase_if(p.waiting, [&](const std::pair<size_t, size_t>& w) {
    if (!Replied(w.second)) return false;
    p.result.samples[w.first] = DataOut(w.second);
    return true;
  });
}

bool Ch341aCable::LongHold(const LineStep& step, bool last, Playing& p) {
  // The levels go out with a sample, and the host waits from the moment
  // that sample is back.
  schedule_->Hold(LineStep{LineStep::Kind::kHold, step.lines, true, 0});
  schedule_->Close();
  if (!Send(true)) return false;
  HandOver(p);
  const uint64_t until = clock_->now_ns() + step.hold_ns;
  if (last && !step.sample) {
    carry_until_ns_ = until;
    return true;
  }
  WaitUntilNs(*clock_, until);
  if (step.sample) {
    SampleNext(p);
    schedule_->Hold(LineStep{LineStep::Kind::kHold, step.lines, true, 0});
  }
  return true;
}

bool Ch341aCable::Poll(const LineStep& step, Playing& p) {
  // Rounds of samples in the stream, each sent with what was scheduled
  // before it, until one shows data-out high or the samples span the
  // step's time on the wire.
  if (p.seen_ready && step.lines == schedule_->lines()) {
    p.result.samples.push_back(true);
    p.result.waited_ns.push_back(0);
    return true;
  }
  bool ready = false, started = false;
  uint64_t start_ns = 0, waited_ns = 0;
  for (size_t round = kFirstPollRound;; round = kLaterPollRound) {
    const size_t first = schedule_->samples().size();
    schedule_->PollRound(step.lines, round, kPollSpacingUs);
    schedule_->Close();
    if (!Send(true)) return false;
    HandOver(p);
    if (!started) start_ns = schedule_->samples()[first].at_ns, started = true;
    const std::vector<SamplePlace>& samples = schedule_->samples();
    for (size_t i = first; i < samples.size() && !ready; ++i) {
      ready = DataOut(i);
      waited_ns = samples[i].at_ns - start_ns;
    }
    if (ready || waited_ns >= step.hold_ns) break;
  }
  p.result.samples.push_back(ready);
  p.result.waited_ns.push_back(waited_ns);
  p.seen_ready = ready;
  return true;
}

bool Ch341aCable::Finish(Playing& p) {
  schedule_->Close();
  // Steps after the last sample asked for go out without waiting: the chip
  // plays them in order, and the next sequence queues behind them.
  if (!Send(!p.waiting.empty())) return false;
  HandOver(p);
  lines_ = schedule_->lines();
  return true;
}

bool Ch341aCable::PlaySteps(std::span<const LineStep> steps, PlayResult& result) {
  NewSchedule(lines_);
  Playing p{result, {}, false};
  for (const LineStep& step : steps) {
    bool played = true;
    if (step.kind == LineStep::Kind::kUntilReady) {
      played = Poll(step, p);
    } else if (step.hold_ns > kLongHoldNs) {
      p.seen_ready = false;
      played = LongHold(step, &step == &steps.back(), p);
    } else {
      p.seen_ready = false;
      if (step.sample) SampleNext(p);
      schedule_->Hold(step);
    }
    if (!played) return false;
  }
  return Finish(p);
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
  return OpenedOrWhyNot(std::make_unique<Ch341aCable>(device, pins, clock), error);
}

}  // namespace t726
