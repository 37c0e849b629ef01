#include "tests/usb/emulated_ft232r.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace t726 {

namespace {

using usb_emulation::Urb;

constexpr size_t kOutFifo = 128;  // bytes the chip takes before it NAKs
constexpr size_t kInFifo = 256;   // samples it keeps before it stops playing
constexpr size_t kPacket = 64;    // full-speed bulk packet
constexpr uint8_t kStatus0 = 0x01, kStatus1 = 0x60;  // modem status, idle line
constexpr uint8_t kEndpointIn = 0x81, kEndpointOut = 0x02;

// FTDI's baud divisor: 3 MHz over an integer plus eighths, with two special
// values for the fastest rates.
double BaudFromDivisor(uint16_t value, uint16_t index) {
  static constexpr double kEighths[8] = {0, 0.5, 0.25, 0.125, 0.375, 0.625, 0.75, 0.875};
  const unsigned integer = value & 0x3FFF;
  const unsigned code = unsigned(value >> 14) | ((index & 1u) << 2);
  if (integer == 0 && code == 0) return 3e6;
  if (integer == 1 && code == 0) return 2e6;
  return 3e6 / (integer + kEighths[code]);
}

usb_emulation::Identity Ft232rIdentity(const EmulatedFt232r::Options& options) {
  usb_emulation::Identity id;
  id.bus = options.bus;
  id.address = options.address;
  id.vendor = 0x0403;
  id.product = 0x6001;
  id.bcd_device = options.bcd_device;
  id.manufacturer = "FTDI";
  id.product_name = "FT232R USB UART";
  id.serial = options.serial;
  const uint16_t bcd = options.bcd_device;
  id.device_descriptor = {18, 1, 0x00, 0x02, 0, 0, 0, 8, 0x03, 0x04, 0x01, 0x60,
                          uint8_t(bcd & 0xFF), uint8_t(bcd >> 8), 1, 2, 3, 1};
  id.config_descriptor = {9, 2, 32, 0, 1, 1, 0, 0xA0, 45,            // configuration
                          9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2,        // interface 0
                          7, 5, kEndpointIn, 2, kPacket, 0, 0,       // bulk IN
                          7, 5, kEndpointOut, 2, kPacket, 0, 0};     // bulk OUT
  id.kernel_driver = "ftdi_sio";
  return id;
}

}  // namespace

struct EmulatedFt232r::State : usb_emulation::UsbDevice {
  explicit State(const Options& o)
      : UsbDevice(Ft232rIdentity(o)), options(o), wired(o.pins, o.programming_ns) {
    wired.data_out_delay_ns = o.data_out_delay_ns;
    Attach();
  }
  ~State() override { Detach(); }

  Options options;
  usb_emulation::WiredPager wired;
  Ft232rCounters counters;
  bool out_since_in = false;

  // Bit-bang engine.
  uint8_t direction = 0;
  uint8_t pins = 0xFF;  // levels on D0-D7: outputs as played, inputs pulled up
  uint64_t period_ns = 1'000'000'000 / 9600;
  uint64_t next_play_ns = 0;
  int latency_ms = 16;
  std::deque<uint8_t> tx, rx;
  std::deque<Urb> pending_out, pending_in;

  // Synchronous bit-bang: the pins are read just before the byte goes out.
  void Play(uint8_t byte, uint64_t t) {
    const uint8_t do_bit = uint8_t(1u << options.pins.data_out);
    uint8_t sample = pins;
    if (!(direction & do_bit)) {
      wired.NoteSample(t);
      sample = wired.DataOut(t) ? (sample | do_bit) : (sample & ~do_bit);
    }
    rx.push_back(sample);
    pins = uint8_t((byte & direction) | (~direction & 0xFF));
    wired.Put(pins, t);
    counters.most_unread = std::max(counters.most_unread, int(rx.size()));
  }

  // Takes what the OUT transfers bring into the write FIFO as it has room;
  // false when nothing came.
  bool TakeIn(uint64_t now) {
    bool took = false;
    while (!pending_out.empty()) {
      Urb& u = pending_out.front();
      const size_t length = size_t(u.get()->buffer_length);
      const uint8_t* data = u.buffer ? u.buffer->data : nullptr;
      while (u.accepted < length && tx.size() < kOutFifo) {
        if (tx.empty()) next_play_ns = std::max(next_play_ns, now);
        const uint8_t byte = data[u.accepted++];
        if (counters.bitbang) tx.push_back(byte);
        took = true;
      }
      counters.most_out_queued = std::max(counters.most_out_queued, int(tx.size()));
      if (u.accepted < length) break;
      u.finish(0, int(length));
      done_.push_back(u);
      pending_out.pop_front();
      took = true;
    }
    return took;
  }

  void Advance(uint64_t now) override {
    do {
      // What was due by now goes out before more is taken in: a byte that
      // comes now cannot be played before it came, however late the host
      // is with its transfers.
      while (!tx.empty() && next_play_ns <= now) {
        if (rx.size() >= kInFifo) {
          counters.stalled = true;
          break;
        }
        Play(tx.front(), next_play_ns);
        tx.pop_front();
        next_play_ns += period_ns;
      }
    } while (TakeIn(now));
    // An IN transfer ends when the latency timer sends what there is, or
    // at once when full packets fill it.
    while (!pending_in.empty() &&
           (pending_in.front().due_ns <= now || (!options.slow_reads && rx.size() >= FullData(pending_in.front())))) {
      Urb u = pending_in.front();
      pending_in.pop_front();
      FillIn(u);
      done_.push_back(u);
      if (rx.size() < kInFifo) next_play_ns = std::max(next_play_ns, now);
    }
  }

  static size_t FullData(const Urb& u) {
    const size_t length = size_t(u.get()->buffer_length);
    return length / kPacket * (kPacket - 2) + (length % kPacket > 2 ? length % kPacket - 2 : 0);
  }

  // Packets of two status bytes and up to 62 samples; a short packet ends
  // the transfer.
  void FillIn(Urb& u) {
    const size_t length = size_t(u.get()->buffer_length);
    uint8_t* buf = u.buffer ? u.buffer->data : nullptr;
    size_t pos = 0;
    bool any = false;
    while (buf && length - pos >= 2) {
      const size_t n = std::min({rx.size(), kPacket - 2, length - pos - 2});
      buf[pos] = kStatus0;
      buf[pos + 1] = kStatus1;
      for (size_t i = 0; i < n; ++i) buf[pos + 2 + i] = rx[i];
      rx.erase(rx.begin(), rx.begin() + long(n));
      any = any || n > 0;
      pos += 2 + n;
      if (2 + n < kPacket) break;
    }
    if (any && out_since_in) {
      ++counters.round_trips;
      out_since_in = false;
    }
    u.finish(0, any && CutThisReply() ? 1 : int(pos));
  }

  void Control(Urb& u) override {
    uint8_t* b = u.buffer->data;
    const uint8_t type = b[0], request = b[1];
    const uint16_t value = uint16_t(b[2] | b[3] << 8), index = uint16_t(b[4] | b[5] << 8),
                   length = uint16_t(b[6] | b[7] << 8);
    uint8_t* data = b + 8;
    const size_t room = size_t(u.get()->buffer_length) - 8;
    std::vector<uint8_t> reply;
    if (type == 0x40) {
      switch (request) {
        case 0x00:  // reset, purges
          if (value == 0) {
            counters.bitbang = false;
            direction = 0;
            pins = 0xFF;
            tx.clear();
            rx.clear();
          } else if (value == 1) {
            rx.clear();
          } else {
            tx.clear();
          }
          break;
        case 0x03: {
          const double baud = BaudFromDivisor(value, index);
          period_ns = uint64_t(1e9 / (std::max(options.speed_up, 1u) * baud));
          break;
        }
        case 0x09:
          latency_ms = value & 0xFF;
          counters.latency_ms = latency_ms;
          break;
        case 0x0B: {
          counters.bitmode = value;
          const uint8_t mode = uint8_t(value >> 8);
          direction = mode == 0x04 ? uint8_t(value & 0xFF) : 0;
          if (direction & (1u << options.pins.data_out)) counters.output_on_data_out = true;
          if (mode == 0x04 && !counters.bitbang) wired.first_lines = -1;
          counters.bitbang = mode == 0x04;
          pins = uint8_t((pins & direction) | (~direction & 0xFF));
          break;
        }
        default:
          break;
      }
      u.finish(0, length);
      return;
    }
    if (type == 0xC0) {
      switch (request) {
        case 0x0A: reply = {uint8_t(latency_ms)}; break;
        case 0x05: reply = {kStatus0, kStatus1}; break;
        case 0x0C: reply = {pins}; break;
        case 0x90: reply = {0xFF, 0xFF}; break;
        default: reply = {}; break;
      }
    } else {
      u.finish(0, length);
      return;
    }
    const size_t n = std::min({reply.size(), size_t(length), room});
    std::memcpy(data, reply.data(), n);
    u.finish(0, int(n));
  }

  bool Bulk(Urb& u, uint64_t now) override {
    usbdevfs_urb* urb = u.get();
    if (urb->endpoint == kEndpointOut) {
      ++counters.bulk_out;
      counters.largest_out = std::max(counters.largest_out, urb->buffer_length);
      out_since_in = true;
      pending_out.push_back(u);
      return true;
    }
    if (urb->endpoint == kEndpointIn) {
      ++counters.bulk_in;
      // Slow reads wait long enough for any cable to fill the read FIFO.
      u.due_ns = now + uint64_t(options.slow_reads ? 10 : std::max(latency_ms, 1)) * 1'000'000u;
      pending_in.push_back(u);
      return true;
    }
    return false;
  }

  bool Discard(unsigned long address) override {
    for (auto* queue : {&pending_out, &pending_in}) {
      for (auto it = queue->begin(); it != queue->end(); ++it) {
        if (it->urb->client_addr != address) continue;
        Urb u = *it;
        queue->erase(it);
        u.finish(-ENOENT, int(u.accepted));
        done_.push_back(u);
        return true;
      }
    }
    return false;
  }

  std::vector<std::deque<Urb>*> Queues() override { return {&pending_out, &pending_in}; }

  // A board pulled out (or a new client) finds the FIFOs empty.
  void ForgetTransfers() override {
    tx.clear();
    rx.clear();
  }
};

EmulatedFt232r::EmulatedFt232r(Options options) : state_(std::make_unique<State>(options)) { Wire(*state_, state_->wired); }

EmulatedFt232r::~EmulatedFt232r() = default;



Ft232rCounters EmulatedFt232r::counters() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Ft232rCounters seen = s.counters;
  seen.opens = s.opens_;
  seen.control_transfers = s.control_transfers_;
  seen.claimed = s.claimed_;
  seen.first_lines = s.wired.first_lines;
  seen.lines = s.wired.first_lines < 0 ? -1 : s.wired.lines;
  seen.shortest_clock_half_ns = s.wired.shortest_clock_half_ns;
  seen.shortest_setup_ns = s.wired.shortest_setup_ns;
  return seen;
}

BoardSeen EmulatedFt232r::seen() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  BoardSeen seen = SeenByPlumbing();
  seen.drove = s.counters.bitbang || s.counters.bulk_out > 0;
  seen.stalled = s.counters.stalled;
  seen.output_on_data_out = s.counters.output_on_data_out;
  return seen;
}

void EmulatedFt232r::reset_counters() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Ft232rCounters fresh;
  fresh.bitbang = s.counters.bitbang;
  fresh.latency_ms = s.counters.latency_ms;
  fresh.bitmode = s.counters.bitmode;
  s.counters = fresh;
  s.opens_ = s.control_transfers_ = 0;
  s.wired.first_lines = -1;
  s.wired.ResetShortest();
}






}  // namespace t726
