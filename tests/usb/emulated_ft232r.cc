#include "tests/usb/emulated_ft232r.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "platform/clock.h"

namespace t726 {

namespace {

constexpr size_t kOutFifo = 128;  // bytes the chip takes before it NAKs
constexpr size_t kInFifo = 256;   // samples it keeps before it stops playing
constexpr size_t kPacket = 64;    // full-speed bulk packet
constexpr uint8_t kStatus0 = 0x01, kStatus1 = 0x60;  // modem status, idle line
constexpr uint8_t kEndpointIn = 0x81, kEndpointOut = 0x02;

uint64_t Now() {
  MonotonicClock clock;
  return clock.now_ns();
}

// The chip's time as the pager sees it: the moment of the byte being played.
class ChipClock : public Clock {
 public:
  uint64_t ticks() override { return now_; }
  double ticks_per_second() const override { return 1e9; }
  void delay_ms(unsigned ms) override { now_ += uint64_t{ms} * 1000000u; }
  uint64_t now_ns() override { return now_; }
  void spin_until_ns(uint64_t deadline_ns) override { now_ = std::max(now_, deadline_ns); }
  void set(uint64_t ns) { now_ = ns; }

 private:
  uint64_t now_ = 0;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text;
}

std::vector<uint8_t> StringDescriptor(const std::string& text) {
  std::vector<uint8_t> d{uint8_t(2 + 2 * text.size()), 3};
  for (char c : text) d.push_back(uint8_t(c)), d.push_back(0);
  return d;
}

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

struct Urb {
  UMockdevIoctlData* urb = nullptr;     // the client's usbdevfs_urb, resolved
  UMockdevIoctlData* buffer = nullptr;  // its buffer, resolved
  size_t accepted = 0;                  // OUT: bytes taken into the FIFO
  uint64_t due_ns = 0;                  // IN: when the latency timer sends it
  usbdevfs_urb* get() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }
  void finish(int status, int length) {
    get()->status = status;
    get()->actual_length = length;
  }
  void release() {
    if (buffer) g_object_unref(buffer);
    if (urb) g_object_unref(urb);
    buffer = urb = nullptr;
  }
};

}  // namespace

struct EmulatedFt232r::State {
  Options options;
  mutable std::mutex mutex;
  UMockdevTestbed* testbed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  std::string devnode;
  ChipClock chip_clock;
  std::unique_ptr<VirtualPager> pager;
  Ft232rFaults faults;
  Ft232rCounters counters;
  bool driver_bound = false;
  int bulk_transfers = 0;  // since the faults were set, for a pulled cable
  bool out_since_in = false;

  // Bit-bang engine.
  uint8_t direction = 0;
  uint8_t pins = 0xFF;  // levels on D0-D7: outputs as played, inputs pulled up
  uint64_t period_ns = 1'000'000'000 / 9600;
  uint64_t next_play_ns = 0;
  int latency_ms = 16;
  std::deque<uint8_t> tx, rx;
  std::deque<Urb> pending_out, pending_in, done;

  // Data-out as the pager drove it, from the oldest level a sample may
  // still see: (since when, high).
  std::deque<std::pair<uint64_t, bool>> data_out;

  // Line timing while chip select is high.
  uint8_t lines = line::kIdle;
  uint64_t clock_changed_ns = 0, data_in_changed_ns = 0;

  bool pulled() const {
    return faults.pulled_after_transfers >= 0 && bulk_transfers >= faults.pulled_after_transfers;
  }

  uint8_t LinesOf(uint8_t levels) const {
    const PinMap& p = options.pins;
    auto bit = [&](unsigned pin) { return (levels >> pin) & 1u; };
    uint8_t l = 0;
    if (bit(p.cs)) l |= line::kChipSelect;
    if (bit(p.di)) l |= line::kDataIn;
    if (bit(p.sk)) l |= line::kClock;
    if (bit(p.acc[0])) l |= line::kAccess4;
    if (bit(p.acc[1])) l |= line::kAccess5;
    return l;
  }

  void NoteTiming(uint8_t next, uint64_t t) {
    const bool selected = (lines & line::kChipSelect) && (next & line::kChipSelect);
    if ((next ^ lines) & line::kClock) {
      if (selected)
        counters.shortest_clock_half_ns =
            std::min(counters.shortest_clock_half_ns, t - clock_changed_ns);
      if ((next & line::kClock) && selected)
        counters.shortest_setup_ns = std::min(counters.shortest_setup_ns, t - data_in_changed_ns);
      clock_changed_ns = t;
    }
    if (((next ^ lines) & line::kDataIn) || ((next ^ lines) & line::kChipSelect))
      data_in_changed_ns = t;
    if ((next ^ lines) & line::kChipSelect) clock_changed_ns = t;
  }

  void NoteDataOut(uint64_t t) {
    const bool high = pager->data_out_high();
    if (data_out.empty() || data_out.back().second != high) data_out.emplace_back(t, high);
    const uint64_t seen_from = t > options.data_out_delay_ns ? t - options.data_out_delay_ns : 0;
    while (data_out.size() >= 2 && data_out[1].first <= seen_from) data_out.pop_front();
  }
  // Data-out at time t: the level the pager drove the output delay before.
  bool DataOutSeen(uint64_t t) const {
    const uint64_t seen_from = t > options.data_out_delay_ns ? t - options.data_out_delay_ns : 0;
    bool high = data_out.front().second;
    for (const auto& [since, level] : data_out)
      if (since <= seen_from) high = level;
    return high;
  }

  // Synchronous bit-bang: the pins are read just before the byte goes out.
  void Play(uint8_t byte, uint64_t t) {
    chip_clock.set(t);
    const uint8_t do_bit = uint8_t(1u << options.pins.data_out);
    uint8_t sample = pins;
    NoteDataOut(t);
    if (!(direction & do_bit)) sample = DataOutSeen(t) ? (sample | do_bit) : (sample & ~do_bit);
    rx.push_back(sample);
    pins = uint8_t((byte & direction) | (~direction & 0xFF));
    const uint8_t next = LinesOf(pins);
    NoteTiming(next, t);
    if (counters.first_lines < 0) counters.first_lines = next;
    lines = next;
    pager->set_lines(next);
    NoteDataOut(t);
    counters.most_unread = std::max(counters.most_unread, int(rx.size()));
  }

  void Advance(uint64_t now) {
    for (;;) {
      while (!pending_out.empty()) {
        Urb& u = pending_out.front();
        const size_t length = size_t(u.get()->buffer_length);
        const uint8_t* data = u.buffer ? u.buffer->data : nullptr;
        while (u.accepted < length && tx.size() < kOutFifo) {
          if (tx.empty()) next_play_ns = std::max(next_play_ns, now);
          const uint8_t byte = data[u.accepted++];
          if (counters.bitbang) tx.push_back(byte);
        }
        counters.most_out_queued = std::max(counters.most_out_queued, int(tx.size()));
        if (u.accepted < length) break;
        u.finish(0, int(length));
        done.push_back(u);
        pending_out.pop_front();
      }
      if (tx.empty() || next_play_ns > now) break;
      if (rx.size() >= kInFifo) {
        counters.stalled = true;
        break;
      }
      Play(tx.front(), next_play_ns);
      tx.pop_front();
      next_play_ns += period_ns;
    }
    // An IN transfer ends when the latency timer sends what there is, or
    // at once when full packets fill it.
    while (!pending_in.empty() && (pending_in.front().due_ns <= now ||
                                   (!faults.slow_reads && rx.size() >= FullData(pending_in.front())))) {
      Urb u = pending_in.front();
      pending_in.pop_front();
      FillIn(u);
      done.push_back(u);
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
    u.finish(0, int(pos));
  }

  bool Control(Urb& u) {
    uint8_t* b = u.buffer->data;
    const uint8_t type = b[0], request = b[1];
    const uint16_t value = uint16_t(b[2] | b[3] << 8), index = uint16_t(b[4] | b[5] << 8),
                   length = uint16_t(b[6] | b[7] << 8);
    uint8_t* data = b + 8;
    const size_t room = size_t(u.get()->buffer_length) - 8;
    std::vector<uint8_t> reply;
    ++counters.control_transfers;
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
          period_ns = uint64_t(1e9 / (options.fast_erratum ? 4 * baud : baud));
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
          if (mode == 0x04 && !counters.bitbang) counters.first_lines = -1;
          counters.bitbang = mode == 0x04;
          pins = uint8_t((pins & direction) | (~direction & 0xFF));
          break;
        }
        default:
          break;
      }
      u.finish(0, length);
      return true;
    }
    if (type == 0xC0) {
      switch (request) {
        case 0x0A: reply = {uint8_t(latency_ms)}; break;
        case 0x05: reply = {kStatus0, kStatus1}; break;
        case 0x0C: reply = {pins}; break;
        case 0x90: reply = {0xFF, 0xFF}; break;
        default: reply = {}; break;
      }
    } else if (type == 0x80 && request == 0x06) {
      const uint8_t kind = uint8_t(value >> 8), which = uint8_t(value & 0xFF);
      if (kind == 1) reply = DeviceDescriptor();
      else if (kind == 2) reply = ConfigDescriptor();
      else if (kind == 3 && which == 0) reply = {4, 3, 0x09, 0x04};
      else if (kind == 3 && which == 1) reply = StringDescriptor("FTDI");
      else if (kind == 3 && which == 2) reply = StringDescriptor("FT232R USB UART");
      else if (kind == 3 && which == 3) reply = StringDescriptor(options.serial);
      else {
        u.finish(-EPIPE, 0);
        return true;
      }
    } else {
      u.finish(0, length);
      return true;
    }
    const size_t n = std::min({reply.size(), size_t(length), room});
    std::memcpy(data, reply.data(), n);
    u.finish(0, int(n));
    return true;
  }

  std::vector<uint8_t> DeviceDescriptor() const {
    const uint16_t bcd = options.bcd_device;
    return {18, 1, 0x00, 0x02, 0, 0, 0, 8, 0x03, 0x04, 0x01, 0x60,
            uint8_t(bcd & 0xFF), uint8_t(bcd >> 8), 1, 2, 3, 1};
  }
  static std::vector<uint8_t> ConfigDescriptor() {
    return {9, 2, 32, 0, 1, 1, 0, 0xA0, 45,                // configuration
            9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2,            // interface 0
            7, 5, kEndpointIn, 2, kPacket, 0, 0,           // bulk IN
            7, 5, kEndpointOut, 2, kPacket, 0, 0};         // bulk OUT
  }

  // Returns the errno of the ioctl, 0 for success, -1 when the reply is set.
  int Ioctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const size_t size = _IOC_SIZE(request);
    GError* error = nullptr;
    UMockdevIoctlData* data = nullptr;
    // A reap with nothing to reap answers at once: resolving its argument
    // costs a trip to the client's memory, which the kernel never makes.
    if ((request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) && done.empty()) {
      Advance(Now());
      if (done.empty()) return pulled() ? ENODEV : EAGAIN;
    }
    if (size > 0 && request != USBDEVFS_SUBMITURB) {
      data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
      if (error) g_clear_error(&error);
    }
    struct Unref {
      UMockdevIoctlData* d;
      ~Unref() {
        if (d) g_object_unref(d);
      }
    } unref{data};
    const uint64_t now = Now();

    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
      Advance(now);
      if (done.empty()) return pulled() ? ENODEV : EAGAIN;
      Urb u = done.front();
      done.pop_front();
      umockdev_ioctl_data_set_ptr(data, 0, u.urb);
      if (u.buffer) g_object_unref(u.buffer);
      g_object_unref(u.urb);
      return 0;
    }
    if (pulled()) return ENODEV;
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES:
        *reinterpret_cast<uint32_t*>(data->data) =
            USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
            USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        return 0;
      case USBDEVFS_GETDRIVER: {
        if (!driver_bound) return ENODATA;
        auto* d = reinterpret_cast<usbdevfs_getdriver*>(data->data);
        std::snprintf(d->driver, sizeof d->driver, "ftdi_sio");
        return 0;
      }
      case USBDEVFS_IOCTL: {
        auto* c = reinterpret_cast<usbdevfs_ioctl*>(data->data);
        if (c->ioctl_code == int(USBDEVFS_DISCONNECT)) {
          if (!driver_bound) return ENODATA;
          if (faults.detach_fails) return EPERM;
          driver_bound = false;
          return 0;
        }
        if (c->ioctl_code == int(USBDEVFS_CONNECT)) return 0;
        return ENOTTY;
      }
      case USBDEVFS_CLAIMINTERFACE:
        if (faults.claimed_elsewhere || driver_bound) return EBUSY;
        counters.claimed = true;
        return 0;
      case USBDEVFS_RELEASEINTERFACE:
        counters.claimed = false;
        return 0;
      case USBDEVFS_RESET:
      case USBDEVFS_CLEAR_HALT:
      case USBDEVFS_RESETEP:
      case USBDEVFS_SETINTERFACE:
      case USBDEVFS_SETCONFIGURATION:
        return 0;
      case USBDEVFS_DISCARDURB: {
        const unsigned long address = *reinterpret_cast<unsigned long*>(arg->data);
        for (auto* queue : {&pending_out, &pending_in}) {
          for (auto it = queue->begin(); it != queue->end(); ++it) {
            if (it->urb->client_addr != address) continue;
            Urb u = *it;
            queue->erase(it);
            u.finish(-ENOENT, int(u.accepted));
            done.push_back(u);
            return 0;
          }
        }
        return EINVAL;
      }
      case USBDEVFS_SUBMITURB:
        return Submit(arg, now);
      default:
        return ENOTTY;
    }
  }

  int Submit(UMockdevIoctlData* arg, uint64_t now) {
    GError* error = nullptr;
    Urb u;
    u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    if (error || !u.urb) {
      g_clear_error(&error);
      return EFAULT;
    }
    usbdevfs_urb* urb = u.get();
    const size_t offset = offsetof(usbdevfs_urb, buffer);
    if (urb->buffer_length > 0) {
      u.buffer = umockdev_ioctl_data_resolve(u.urb, offset, size_t(urb->buffer_length), &error);
      if (error) {
        g_clear_error(&error);
        u.release();
        return EFAULT;
      }
    }
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
      if (!u.buffer || urb->buffer_length < 8) {
        u.release();
        return EINVAL;
      }
      Control(u);
      done.push_back(u);
      return 0;
    }
    if (urb->type != USBDEVFS_URB_TYPE_BULK) {
      u.release();
      return EINVAL;
    }
    ++bulk_transfers;
    if (urb->endpoint == kEndpointOut) {
      ++counters.bulk_out;
      counters.largest_out = std::max(counters.largest_out, urb->buffer_length);
      out_since_in = true;
      pending_out.push_back(u);
    } else if (urb->endpoint == kEndpointIn) {
      ++counters.bulk_in;
      u.due_ns = now + uint64_t(std::max(latency_ms, 1)) * 1'000'000u;
      pending_in.push_back(u);
    } else {
      u.release();
      return EINVAL;
    }
    Advance(now);
    return 0;
  }
};

namespace {

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto* s = static_cast<EmulatedFt232r::State*>(self);
  int error;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    error = s->Ioctl(client);
  }
  umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
  return TRUE;
}

void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
  auto* s = static_cast<EmulatedFt232r::State*>(self);
  std::lock_guard<std::mutex> lock(s->mutex);
  ++s->counters.opens;
}

[[noreturn]] void Fail(const std::string& what, GError* error) {
  std::string message = what + (error ? std::string(": ") + error->message : std::string());
  if (error) g_error_free(error);
  throw std::runtime_error(message);
}

std::string Pad3(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

}  // namespace

bool UnderUsbEmulation() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "libumockdev-preload");
}

EmulatedFt232r::EmulatedFt232r(Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = options;
  s.pager = std::make_unique<VirtualPager>(s.chip_clock);
  s.pager->set_programming_time_ns(options.programming_ns);
  s.testbed = umockdev_testbed_new();
  const std::string bus = Pad3(options.bus), dev = Pad3(options.address);
  s.devnode = "/dev/bus/usb/" + bus + "/" + dev;
  std::vector<uint8_t> descriptors = s.DeviceDescriptor();
  const std::vector<uint8_t> config = State::ConfigDescriptor();
  descriptors.insert(descriptors.end(), config.begin(), config.end());
  char bcd[8];
  std::snprintf(bcd, sizeof bcd, "%04x", options.bcd_device);
  const std::string name = std::to_string(options.bus) + "-1";
  const std::string text =
      "P: /devices/pci0000:00/0000:00:14.0/usb" + std::to_string(options.bus) + "/" + name + "\n" +
      "N: bus/usb/" + bus + "/" + dev + "=" + Hex(descriptors) + "\n" +
      "E: DEVNAME=" + s.devnode + "\n" +
      "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n"
      "E: PRODUCT=403/6001/" + std::string(bcd) + "\n" +
      "E: BUSNUM=" + bus + "\nE: DEVNUM=" + dev + "\nE: MAJOR=189\nE: MINOR=" +
      std::to_string(options.address - 1) + "\n" +
      "A: bConfigurationValue=1\nA: bDeviceClass=00\nA: bNumConfigurations=1\n"
      "A: bNumInterfaces= 1\nA: bMaxPacketSize0=8\nA: bcdDevice=" + std::string(bcd) + "\n" +
      "A: busnum=" + std::to_string(options.bus) + "\nA: devnum=" + std::to_string(options.address) +
      "\nA: dev=189:" + std::to_string(options.address - 1) + "\n" +
      "A: idProduct=6001\nA: idVendor=0403\nA: speed=12\nA: manufacturer=FTDI\n"
      "A: product=FT232R USB UART\nA: serial=" + options.serial + "\n" +
      "H: descriptors=" + Hex(descriptors) + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(s.testbed, text.c_str(), &error)) {
    g_object_unref(s.testbed);
    Fail("umockdev cannot add the emulated FT232R", error);
  }
  s.handler = umockdev_ioctl_base_new();
  g_signal_connect(s.handler, "handle-ioctl", G_CALLBACK(OnIoctl), &s);
  g_signal_connect(s.handler, "client-connected", G_CALLBACK(OnConnected), &s);
  if (!umockdev_testbed_attach_ioctl(s.testbed, s.devnode.c_str(), s.handler, &error)) {
    g_object_unref(s.handler);
    g_object_unref(s.testbed);
    Fail("umockdev cannot serve " + s.devnode, error);
  }
}

EmulatedFt232r::~EmulatedFt232r() {
  State& s = *state_;
  GError* error = nullptr;
  umockdev_testbed_detach_ioctl(s.testbed, s.devnode.c_str(), &error);
  g_clear_error(&error);
  g_object_unref(s.testbed);
  g_object_unref(s.handler);
  for (auto* queue : {&s.pending_out, &s.pending_in, &s.done})
    for (Urb& u : *queue) u.release();
}

bool EmulatedFt232r::write_enabled() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pager->write_enabled();
}

void EmulatedFt232r::set_faults(const Ft232rFaults& faults) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults = faults;
  s.bulk_transfers = 0;
  s.driver_bound = faults.kernel_driver;
  char* root = umockdev_testbed_get_root_dir(s.testbed);
  const std::string node = std::string(root) + s.devnode;
  g_free(root);
  chmod(node.c_str(), faults.no_access ? 0 : 0664);
}

Ft232rCounters EmulatedFt232r::counters() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  Ft232rCounters seen = state_->counters;
  seen.lines = state_->counters.first_lines < 0 ? -1 : state_->lines;
  return seen;
}

void EmulatedFt232r::reset_counters() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Ft232rCounters fresh;
  fresh.bitbang = s.counters.bitbang;
  fresh.claimed = s.counters.claimed;
  fresh.latency_ms = s.counters.latency_ms;
  fresh.bitmode = s.counters.bitmode;
  s.counters = fresh;
}

std::vector<uint16_t> EmulatedFt232r::words() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pager->words();
}

int EmulatedFt232r::words_programmed() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pager->words_programmed();
}

void EmulatedFt232r::set_words(const std::vector<uint16_t>& words) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->pager->words() = words;
}

void EmulatedFt232r::set_fault(const PagerFault& fault) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->pager->set_fault(fault);
}

std::string EmulatedFt232r::device_string() const {
  return "d:" + Pad3(state_->options.bus) + "/" + Pad3(state_->options.address);
}

EmptyUsbBus::EmptyUsbBus() : testbed_(umockdev_testbed_new()) {}

EmptyUsbBus::~EmptyUsbBus() { g_object_unref(static_cast<UMockdevTestbed*>(testbed_)); }

}  // namespace t726

namespace {

// A program that links the emulation starts itself again under
// libumockdev-preload, before main, so it runs the same from ctest, by hand
// or under AddressSanitizer (which would rather come first in the library
// list, and is told not to mind).
__attribute__((constructor)) void StartUnderUsbEmulation(int, char** argv, char**) {
  // The preload library yields with usleep(0) after every call it forwards;
  // with the default timer slack that sleeps 50 us, which no USB bus adds.
  // Threads and child processes inherit the slack.
  prctl(PR_SET_TIMERSLACK, 1);
  if (t726::UnderUsbEmulation() || std::getenv("T726_USB_REEXEC")) return;
  std::string preload = "libumockdev-preload.so.0";
  if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old) asan = std::string(old) + ":" + asan;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  setenv("T726_USB_REEXEC", "1", 1);
  execv("/proc/self/exe", argv);
  std::perror("cannot start again under libumockdev-preload");
}

}  // namespace
