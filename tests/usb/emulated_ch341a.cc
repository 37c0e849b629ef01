#include "tests/usb/emulated_ch341a.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

namespace t726 {

namespace {

using usb_emulation::Urb;

constexpr size_t kPacket = 32;  // full-speed bulk packet of the chip's endpoints
constexpr uint8_t kEndpointIn = 0x82, kEndpointOut = 0x02, kInterrupt = 0x81;

usb_emulation::Identity Ch341aIdentity(const EmulatedCh341a::Options& options) {
  usb_emulation::Identity id;
  id.bus = options.bus;
  id.address = options.address;
  id.vendor = 0x1A86;
  id.product = 0x5512;
  id.bcd_device = 0x0304;
  // Vendor class, no strings.
  id.device_descriptor = {18, 1, 0x10, 0x01, 0xFF, 0, 2, 8, 0x86, 0x1A, 0x12, 0x55, 0x04, 0x03, 0, 0, 0, 1};
  id.config_descriptor = {9, 2, 39, 0, 1, 1, 0, 0x80, 48,               // configuration
                          9, 4, 0, 0, 3, 0xFF, 0x01, 0x02, 0,           // interface 0
                          7, 5, kEndpointIn, 2, kPacket, 0, 0,          // bulk IN
                          7, 5, kEndpointOut, 2, kPacket, 0, 0,         // bulk OUT
                          7, 5, kInterrupt, 3, 8, 0, 1};                // interrupt IN
  id.kernel_driver = "ch341";
  return id;
}

}  // namespace

struct EmulatedCh341a::State : usb_emulation::UsbDevice {
  explicit State(const Options& o)
      : UsbDevice(Ch341aIdentity(o)), options(o), wired(o.pins, o.programming_ns) {
    wired.data_out_delay_ns = o.data_out_delay_ns;
    Attach();
  }
  ~State() override { Detach(); }

  struct Queued {
    std::array<uint8_t, kPacket> bytes{};
    size_t size = 0;
    uint64_t available_ns = 0;
    unsigned long urb = 0;  // the OUT transfer it came in
  };
  struct Reply {
    std::vector<uint8_t> bytes;
    uint64_t ready_ns = 0;
  };

  Options options;
  usb_emulation::WiredPager wired;
  Ch341aCounters counters;
  std::deque<Queued> packets;
  std::deque<Urb> pending_out;  // accepted: packets not yet played
  std::deque<Urb> pending_in;   // due_ns: when it was submitted
  std::deque<Urb> completing;   // filled, due_ns: when the host gets it
  std::optional<Reply> slot;    // the chip's one reply buffer
  uint64_t chip_free_ns = 0;
  uint8_t direction = 0;  // D0-D5 driving
  uint8_t latch = 0;      // levels set for D0-D5

  uint64_t half_trip() const { return options.round_trip_ns / 2; }

  uint8_t Pins() const { return uint8_t((latch & direction) | (~direction & 0xFF)); }

  void Drive(uint64_t t) {
    if (direction != 0) wired.Put(Pins(), t);
  }

  uint8_t Read(uint64_t t) {
    uint8_t value = Pins();
    const uint8_t do_bit = uint8_t(1u << options.pins.data_out);
    if (!(direction & do_bit)) value = wired.DataOut(t) ? (value | do_bit) : uint8_t(value & ~do_bit);
    return value;
  }

  static bool HasSamples(const Queued& q) {
    if (q.size == 0 || q.bytes[0] != 0xAB) return false;
    for (size_t i = 1; i < q.size && q.bytes[i] != 0x20; ++i)
      if (q.bytes[i] == 0x00) return true;
    return false;
  }

  // One packet's UIO stream from time `start`.
  void Play(const Queued& q, uint64_t start) {
    ++counters.packets;
    if (q.size != kPacket || q.bytes[0] != 0xAB || q.bytes[kPacket - 1] != 0x20) ++counters.bad_packets;
    uint64_t t = start;
    std::vector<uint8_t> reply;
    for (size_t i = 1; q.size > 0 && q.bytes[0] == 0xAB && i < q.size && q.bytes[i] != 0x20; ++i) {
      const uint8_t b = q.bytes[i];
      switch (b & 0xC0) {
        case 0x00:
          if (b != 0x00) {
            ++counters.bad_subcommands;
          } else {
            wired.NoteSample(t);
            reply.push_back(Read(t));
          }
          t += options.subcommand_ns;
          break;
        case 0x40:
          direction = b & 0x3F;
          counters.directions = direction;
          if (direction & (1u << options.pins.data_out)) counters.output_on_data_out = true;
          Drive(t);
          t += options.subcommand_ns;
          break;
        case 0x80:
          latch = b & 0x3F;
          Drive(t);
          t += options.subcommand_ns;
          break;
        default:
          if ((b & 0x3F) == 0) ++counters.bad_subcommands;
          t += uint64_t(b & 0x3F) * 1000;
          break;
      }
    }
    counters.wire_ns += t - start;
    chip_free_ns = t;
    if (!reply.empty()) slot = Reply{std::move(reply), t};
  }

  void Advance(uint64_t now) override {
    for (bool moved = true; moved;) {
      moved = false;
      if (slot && !pending_in.empty()) {
        Urb u = pending_in.front();
        pending_in.pop_front();
        size_t n = std::min(slot->bytes.size(), size_t(u.get()->buffer_length));
        if (CutThisReply() && n > 0) --n;
        if (u.buffer) std::memcpy(u.buffer->data, slot->bytes.data(), n);
        u.finish(0, int(n));
        u.due_ns = std::max(slot->ready_ns, u.due_ns) + half_trip();
        completing.push_back(u);
        slot.reset();
        moved = true;
      }
      while (!completing.empty() && completing.front().due_ns <= now) {
        done_.push_back(completing.front());
        completing.pop_front();
        moved = true;
      }
      if (packets.empty()) continue;
      const Queued& q = packets.front();
      const uint64_t start = std::max(chip_free_ns, q.available_ns);
      if (start > now) continue;
      if (HasSamples(q) && slot) {
        counters.stalled = true;
        continue;
      }
      Play(q, start);
      const unsigned long urb = q.urb;
      packets.pop_front();
      moved = true;
      for (auto it = pending_out.begin(); it != pending_out.end(); ++it) {
        if (it->urb->client_addr != urb) continue;
        if (--it->accepted == 0) {
          it->finish(0, it->get()->buffer_length);
          done_.push_back(*it);
          pending_out.erase(it);
        }
        break;
      }
    }
  }

  void Control(Urb& u) override {
    const uint8_t* b = u.buffer->data;
    const uint8_t type = b[0], request = b[1];
    const uint16_t length = uint16_t(b[6] | b[7] << 8);
    if (type == 0xC0 && request == 0x5F) {
      ++counters.version_requests;
      if (!options.answers_version) {
        u.finish(-EPIPE, 0);
        return;
      }
      const uint8_t version[2] = {0x30, 0x00};
      const size_t n = std::min({sizeof version, size_t(length), size_t(u.get()->buffer_length) - 8});
      std::memcpy(u.buffer->data + 8, version, n);
      u.finish(0, int(n));
      return;
    }
    u.finish(0, (type & 0x80) ? 0 : length);
  }

  // No reply the host asked for is still to come or still unread.
  bool NothingAsked() const {
    if (slot || !completing.empty() || std::any_of(packets.begin(), packets.end(), HasSamples)) return false;
    return std::none_of(done_.begin(), done_.end(), [](const Urb& u) { return u.get()->endpoint == kEndpointIn; });
  }

  bool Bulk(Urb& u, uint64_t now) override {
    usbdevfs_urb* urb = u.get();
    if (urb->endpoint == kEndpointOut) {
      ++counters.bulk_out;
      counters.largest_out = std::max(counters.largest_out, urb->buffer_length);
      Advance(now);
      const bool idle = NothingAsked();
      bool asks = false;
      const size_t length = size_t(urb->buffer_length);
      // usbfs cuts the transfer into packets of the endpoint's size.
      for (size_t at = 0; at < length; at += kPacket) {
        Queued q;
        q.size = std::min(kPacket, length - at);
        std::memcpy(q.bytes.data(), u.buffer->data + at, q.size);
        q.available_ns = now + half_trip();
        q.urb = u.urb->client_addr;
        asks = asks || HasSamples(q);
        packets.push_back(q);
      }
      if (idle && asks) ++counters.round_trips;
      u.accepted = (length + kPacket - 1) / kPacket;
      if (u.accepted == 0) {
        u.finish(0, 0);
        done_.push_back(u);
      } else {
        pending_out.push_back(u);
      }
      return true;
    }
    if (urb->endpoint == kEndpointIn) {
      ++counters.bulk_in;
      u.due_ns = now;
      pending_in.push_back(u);
      return true;
    }
    return false;
  }

  bool Discard(unsigned long address) override {
    for (auto* queue : {&pending_out, &pending_in, &completing}) {
      for (auto it = queue->begin(); it != queue->end(); ++it) {
        if (it->urb->client_addr != address) continue;
        Urb u = *it;
        queue->erase(it);
        std::erase_if(packets, [&](const Queued& q) { return q.urb == address; });
        u.finish(-ENOENT, 0);
        done_.push_back(u);
        return true;
      }
    }
    return false;
  }

  std::vector<std::deque<Urb>*> Queues() override { return {&pending_out, &pending_in, &completing}; }

  void ForgetTransfers() override {
    packets.clear();
    slot.reset();
  }
};

EmulatedCh341a::EmulatedCh341a(Options options) : state_(std::make_unique<State>(options)) { Wire(*state_, state_->wired); }

EmulatedCh341a::~EmulatedCh341a() = default;


Ch341aCounters EmulatedCh341a::counters() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Ch341aCounters seen = s.counters;
  seen.opens = s.opens_;
  seen.claimed = s.claimed_;
  seen.driver_bound = s.driver_bound_;
  seen.first_lines = s.wired.first_lines;
  seen.lines = s.wired.first_lines < 0 ? -1 : s.wired.lines;
  seen.shortest_clock_half_ns = s.wired.shortest_clock_half_ns;
  seen.shortest_setup_ns = s.wired.shortest_setup_ns;
  seen.shortest_sample_ns = s.wired.shortest_sample_ns;
  return seen;
}

BoardSeen EmulatedCh341a::seen() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  BoardSeen seen = SeenByPlumbing();
  seen.drove = s.counters.packets > 0;
  seen.stalled = s.counters.stalled;
  seen.output_on_data_out = s.counters.output_on_data_out;
  return seen;
}

void EmulatedCh341a::reset_counters() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Ch341aCounters fresh;
  fresh.directions = s.counters.directions;
  s.counters = fresh;
  s.opens_ = 0;
  s.wired.ResetShortest();
}







}  // namespace t726
