#include "tests/usb/emulated_ch341a.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/usb/emulated_bulk_board.h"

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

struct EmulatedCh341a::State : usb_emulation::BulkBoard {
  explicit State(const Options& o)
      : BulkBoard(Ch341aIdentity(o), kEndpointOut, kEndpointIn, kPacket, o.round_trip_ns),
        options(o),
        wired(o.pins, o.programming_ns) {
    wired.data_out_delay_ns = o.data_out_delay_ns;
    Attach();
  }
  ~State() override { Detach(); }

  Options options;
  usb_emulation::WiredPager wired;
  Ch341aCounters counters;
  uint8_t direction = 0;  // D0-D5 driving
  uint8_t latch = 0;      // levels set for D0-D5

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

  static bool HasSamples(const Piece& q) {
    if (q.bytes.empty() || q.bytes[0] != 0xAB) return false;
    for (size_t i = 1; i < q.bytes.size() && q.bytes[i] != 0x20; ++i)
      if (q.bytes[i] == 0x00) return true;
    return false;
  }

  // One packet's UIO stream from time `start`.
  uint64_t Play(const Piece& q, uint64_t start) override {
    ++counters.packets;
    const std::vector<uint8_t>& bytes = q.bytes;
    if (bytes.size() != kPacket || bytes[0] != 0xAB || bytes[kPacket - 1] != 0x20) ++counters.bad_packets;
    uint64_t t = start;
    std::vector<uint8_t> reply;
    for (size_t i = 1; !bytes.empty() && bytes[0] == 0xAB && i < bytes.size() && bytes[i] != 0x20; ++i) {
      const uint8_t b = bytes[i];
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
    if (!reply.empty()) Answer(std::move(reply), t);
    return t;
  }

  // The chip keeps one reply: a packet with samples waits until it is taken.
  bool Blocked(const Piece& q) override {
    if (!HasSamples(q) || !ReplyWaiting()) return false;
    counters.stalled = true;
    return true;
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

  void Arrived(std::vector<Piece>& arriving, uint64_t) override {
    counters.largest_out = std::max(counters.largest_out, int(bulk_bytes(arriving)));
    // No reply the host asked for is still to come or still unread.
    const bool idle = !RepliesOwed() && std::none_of(pieces_.begin(), pieces_.end(), HasSamples);
    if (idle && std::any_of(arriving.begin(), arriving.end(), HasSamples)) ++counters.round_trips;
  }

  static size_t bulk_bytes(const std::vector<Piece>& pieces) {
    size_t n = 0;
    for (const Piece& piece : pieces) n += piece.bytes.size();
    return n;
  }
};

EmulatedCh341a::EmulatedCh341a(Options options) : state_(std::make_unique<State>(options)) { Wire(*state_, state_->wired); }

EmulatedCh341a::~EmulatedCh341a() = default;

Ch341aCounters EmulatedCh341a::counters() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Ch341aCounters seen = s.counters;
  s.Count(seen);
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
  s.ForgetCounts();
}

}  // namespace t726
