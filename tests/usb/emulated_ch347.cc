/*
 * Plays the frames a host sends to the board as timed line changes on a virtual pager and answers
 * with what the pager put on MISO. Arrived looks at a frame as it comes in, Play times it, and
 * PlayFrame carries it out, handing back the time the engine is free again. Data bytes go through
 * Clock, SetClock and Put, which turn the engine's state into pager lines at exact times, while
 * Respond sends the reply. The configuration must come before data, as it sets the mode, rate and
 * polarities the other steps read. The counters fill along the way and are copied out under the
 * board's mutex.
 */
#include "tests/usb/emulated_ch347.h"

#include <algorithm>
#include <vector>

#include "tests/usb/emulated_bulk_board.h"

namespace t726 {

namespace {

using usb_emulation::Urb;

constexpr uint8_t kEndpointOut = 0x06, kEndpointIn = 0x86;
constexpr unsigned kSck = 0, kMiso = 1;
// Indexed by the chip select in use: 0 sits on GPIO2, 1 on GPIO5.
constexpr unsigned kChipSelectGpio[2] = {2, 5};
// The lines on the wired pager's pins, in an order of the emulation's own.
constexpr PinMap kWire{0, 1, 2, 3, {4, 5}};

// The ids appear twice, as fields and as little-endian bytes in the device descriptor (0x1A86 as
// 0x86, 0x1A), and the two must agree.
usb_emulation::Identity Ch347Identity(const EmulatedCh347::Options& options) {
  usb_emulation::Identity id;
  id.bus = options.bus;
  id.address = options.address;
  id.vendor = 0x1A86;
  id.product = options.product;
  id.bcd_device = 0x0140;
  id.manufacturer = "wch.cn";
  id.product_name = "USB To UART+SPI+I2C";
  id.serial = "0123456789";
  const uint8_t lo = uint8_t(options.product & 0xFF), hi = uint8_t(options.product >> 8);
  id.device_descriptor = {18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x86, 0x1A, lo, hi, 0x40, 0x01, 1, 2, 3, 1};
  // The 98 in the first row is the length of the whole table, so it has to change with any
  // descriptor added or removed.
  id.config_descriptor = {
      9, 2, 98, 0, 3, 1, 0, 0x80, 100,     // configuration: three interfaces
      8, 11, 0, 2, 2, 2, 1, 0,             // the UART's two
      9, 4, 0, 0, 1, 2, 2, 1, 0,           // interface 0: CDC control
      5, 0x24, 0, 0x10, 0x01,              //   header
      5, 0x24, 1, 0x00, 0x01,              //   call management
      4, 0x24, 2, 0x02,                    //   ACM
      5, 0x24, 6, 0, 1,                    //   union
      7, 5, 0x83, 3, 64, 0, 1,             //   interrupt IN
      9, 4, 1, 0, 2, 10, 0, 0, 0,          // interface 1: CDC data
      7, 5, 0x04, 2, 0, 2, 0,              //   bulk OUT
      7, 5, 0x84, 2, 0, 2, 0,              //   bulk IN
      9, 4, 2, 0, 2, 0xFF, 0, 0, 0,        // interface 2: vendor, the SPI engine
      7, 5, kEndpointOut, 2, 0, 2, 0,      //   bulk OUT 0x06
      7, 5, kEndpointIn, 2, 0, 2, 0,       //   bulk IN 0x86
  };
  id.kernel_driver = "ch34x_spi";
  id.interface = 2;
  id.serial_interfaces = {0, 1};
  return id;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The lines without MOSI when chip select is low: it keeps the engine's
// last bit, which the chip then ignores.
int AtRest(int lines) { return lines < 0 || (lines & line::kChipSelect) ? lines : lines & ~line::kDataIn; }

}  // namespace

struct EmulatedCh347::State : usb_emulation::BulkBoard {
  explicit State(const Options& o)
      : BulkBoard(Ch347Identity(o), kEndpointOut, kEndpointIn, 0, o.round_trip_ns),
        options(o),
        wired(kWire, o.programming_ns) {
    wired.data_out_delay_ns = o.data_out_delay_ns;
    Attach();
  }
  // Detaches while the overrides below still exist; once this destructor is done, virtual calls no
  // longer reach them.
  ~State() override { Detach(); }

  Options options;
  usb_emulation::WiredPager wired;
  Ch347Counters counters;

  // The engine as configured; the chip's own start before any.
  bool configured = false;
  // Both false is mode 0, most significant bit first.
  bool cpol = false, cpha = false, lsb = false;
  unsigned divisor = 0;
  bool active_high[2] = {false, false};
  bool asserted[2] = {false, false};
  bool sck = false, mosi = false;
  bool gpio_out[8] = {};
  bool gpio_level[8] = {};
  // The chip's command as it is clocked, for a chip that does not read
  // sequentially: rising edges since the start bit, -1 before it.
  int edges_since_start = -1;
  // The first eleven bits from the start bit on, the start bit topmost; valid once
  // edges_since_start has reached 10.
  unsigned command_bits = 0;
  bool was_selected = false;
  uint64_t deselected_at_ns = 0;
  bool ever_deselected = false;

  // Half a clock period: 60 MHz divided by two to the divisor. Divisor 0 gives about 8.3 ns,
  // divisor 3 (7.5 MHz) about 66.7 ns.
  double half_ns() const { return double(1u << divisor) * 1e9 / 60e6 / 2; }

  // The pin's level: high when asserted and active high, or when neither. With both false, as at
  // the start, an idle select is therefore high and the pager is selected.
  bool ChipSelectWire(unsigned cs) const { return asserted[cs] == active_high[cs]; }

  uint8_t Lines() const {
    uint8_t l = 0;
    if (ChipSelectWire(options.pins.cs)) l |= line::kChipSelect;
    if (sck) l |= line::kClock;
    if (mosi) l |= line::kDataIn;
    // A GPIO that does not drive is pulled up on the pager's side.
    auto access = [&](unsigned gpio) { return !gpio_out[gpio] || gpio_level[gpio]; };
    if (access(options.pins.acc[0])) l |= line::kAccess4;
    if (access(options.pins.acc[1])) l |= line::kAccess5;
    return l;
  }

  // Hands the present lines to the pager at time t and notes chip-select edges by comparing with
  // the call before. Whatever changes a line has to call this afterwards, or the pager does not
  // see the change.
  void Put(uint64_t t) {
    const uint8_t l = Lines();
    const bool selected = (l & line::kChipSelect) != 0;
    if (selected && !was_selected) {
      edges_since_start = -1;
      command_bits = 0;
      // The first select has no deselect before it to measure from.
      if (ever_deselected) counters.shortest_deselect_ns = std::min(counters.shortest_deselect_ns, t - deselected_at_ns);
    }
    if (!selected && was_selected) {
      deselected_at_ns = t;
      ever_deselected = true;
    }
    was_selected = selected;
    // The wire is high though the cable did not assert it, which happens when the configured
    // polarity is the wrong one for the pager.
    if (configured && selected && !asserted[options.pins.cs]) counters.selected_outside = true;
    // The pager was built with kWire, so the line bits are moved to that map's positions, not to
    // the pins in the options.
    uint8_t levels = 0;
    if (l & line::kChipSelect) levels |= 1u << kWire.cs;
    if (l & line::kClock) levels |= 1u << kWire.sk;
    if (l & line::kDataIn) levels |= 1u << kWire.di;
    if (l & line::kAccess4) levels |= 1u << kWire.acc[0];
    if (l & line::kAccess5) levels |= 1u << kWire.acc[1];
    wired.Put(levels, t);
  }

  // MISO as the engine sees it at time t.
  bool Miso(uint64_t t) {
    wired.NoteSample(t);
    // Edges 0 to 10 carry start bit, opcode and address, edges 11 to 26 sixteen data bits, so from
    // edge 27 on the word is over. Shifting the eleven command bits right by eight leaves the
    // first three, and 110 is a read; other commands keep the pager's own data-out.
    if (!options.reads_sequentially && edges_since_start >= 27 && (command_bits >> 8) == 0b110) return true;
    return wired.DataOut(t);
  }

  // MOSI must be set before a rising edge, since the command is collected from it here. Edges with
  // chip select low are not counted.
  void SetClock(bool level, uint64_t t) {
    const bool rising = level && !sck;
    sck = level;
    if (rising && (Lines() & line::kChipSelect)) {
      ++counters.clocks;
      // Zeros clocked before the start bit are skipped: for 0, 0, 1 the third edge becomes edge 0.
      if (edges_since_start < 0 && mosi) edges_since_start = 0;
      else if (edges_since_start >= 0) ++edges_since_start;
      // Stops after eleven bits, so data bits that follow do not push the command out.
      if (edges_since_start >= 0 && edges_since_start <= 10) command_bits = (command_bits << 1) | (mosi ? 1u : 0u);
    }
    Put(t);
  }

  // One byte out and in, from time t; returns what MISO held.
  uint8_t Clock(uint8_t out, uint64_t& t) {
    const double h = half_ns();
    uint8_t in = 0;
    for (int i = 0; i < 8; ++i) {
      const int bit = lsb ? i : 7 - i;
      const bool b = ((out >> bit) & 1) != 0;
      const uint64_t start = t;
      // Times are cut to whole nanoseconds: with divisor 3, mid is 66 ns and end 133 ns after
      // start.
      const uint64_t mid = start + uint64_t(h), end = start + uint64_t(2 * h);
      bool seen;
      // Without cpha the bit is on MOSI half a period before the leading edge, and MISO is taken
      // just before that edge, so what the edge does to data-out belongs to the next bit.
      if (!cpha) {
        mosi = b;
        Put(start);
        seen = Miso(mid);
        SetClock(!cpol, mid);
        SetClock(cpol, end);
      } else {
        SetClock(!cpol, start);  // the chip takes the bit before it moves
        mosi = b;
        Put(start);
        seen = Miso(mid);
        SetClock(cpol, mid);
      }
      if (seen) in |= uint8_t(1u << bit);
      // With cpha both clock edges are over at mid, but the bit still lasts its second half.
      t = cpha ? mid + uint64_t(h) : end;
    }
    return in;
  }

  // Applies the length error the options ask for; shortening stops at an empty reply, so -10 on a
  // four-byte one leaves nothing.
  void Respond(std::vector<uint8_t> bytes, uint64_t t) {
    if (options.reply_bytes_off > 0) bytes.resize(bytes.size() + size_t(options.reply_bytes_off), 0);
    if (options.reply_bytes_off < 0) bytes.resize(bytes.size() - std::min(bytes.size(), size_t(-options.reply_bytes_off)));
    Answer(std::move(bytes), t);
  }

  // Wire time includes the hold after a select; a rejected frame adds none, as it ends when it
  // starts.
  uint64_t Play(const Piece& f, uint64_t start) override {
    const uint64_t end = PlayFrame(f, start);
    counters.wire_ns += end - start;
    return end;
  }

  // One frame from time `start`; returns when the engine is free again.
  uint64_t PlayFrame(const Piece& f, uint64_t start) {
    const std::vector<uint8_t>& b = f.bytes;
    counters.largest_frame = std::max(counters.largest_frame, int(b.size()));
    // A command byte and a little-endian payload length come first: a configuration with 26 bytes
    // of payload is 29 long. The size test has to come first, as the length is read from bytes 1
    // and 2.
    if (b.size() < 3 || Le16(&b[1]) + 3u != b.size()) {
      ++counters.bad_frames;
      return start;
    }
    const size_t length = b.size() - 3;
    uint64_t t = start;
    switch (b[0]) {
      case 0xC0: {
        // Leaving the switch by break counts the frame as bad; a good one returns from its case.
        if (length != 26) break;
        ++counters.configurations;
        configured = true;
        // Indexes count from the command byte, so they are three more than the offset in the
        // payload. The divisor sits in bits 3 to 5 of its byte: 0x18 gives 3.
        cpol = (b[9] & 0x02) != 0;
        cpha = (b[11] & 0x01) != 0;
        divisor = (b[15] >> 3) & 7;
        lsb = (b[17] & 0x80) != 0;
        const int other = options.scs0_polarity_bit == 7 ? 6 : 7;
        active_high[0] = ((b[24] >> options.scs0_polarity_bit) & 1) != 0;
        active_high[1] = ((b[24] >> other) & 1) != 0;
        counters.mode = (cpol ? 2 : 0) | (cpha ? 1 : 0);
        counters.divisor = int(divisor);
        counters.lsb_first = lsb;
        counters.scs_active_high[0] = active_high[0];
        counters.scs_active_high[1] = active_high[1];
        // Set directly rather than through SetClock, so moving to the idle level is not counted as
        // a clock.
        sck = cpol;
        Put(t);
        if (options.answers_configuration) Respond({0xC0, 1, 0, 0}, t);
        return t;
      }
      case 0xC1: {
        if (length != 10) break;
        ++counters.selects;
        uint64_t hold_us = 0;
        // Each chip select has five bytes: a control byte, then the delays in microseconds after
        // selecting and after deselecting. 0x80 selects, 0xC0 deselects, and without bit 7 the
        // select stays as it was. If both change, the longer delay holds the engine; no reply is
        // sent.
        for (unsigned cs = 0; cs < 2; ++cs) {
          const uint8_t* p = &b[3 + 5 * cs];
          if (!(p[0] & 0x80)) continue;
          asserted[cs] = !(p[0] & 0x40);
          hold_us = std::max<uint64_t>(hold_us, asserted[cs] ? Le16(p + 1) : Le16(p + 3));
        }
        Put(t);
        return t + hold_us * 1000;
      }
      case 0xC2:
      case 0xC4: {
        if (!configured) break;
        ++counters.data_frames;
        std::vector<uint8_t> reply{b[0], 0, 0};
        // Clock moves t on by one byte each time, so the reply is stamped with the end of the last
        // bit.
        for (size_t i = 3; i < b.size(); ++i) reply.push_back(Clock(b[i], t));
        counters.clocked_ns += t - start;
        if (b[0] == 0xC2) {
          // One byte comes back for each sent, so the frame's own length bytes fit the reply.
          reply[1] = b[1];
          reply[2] = b[2];
          Respond(std::move(reply), t);
        } else {
          Respond({0xC4, 1, 0, 0}, t);
        }
        return t;
      }
      case 0xCC: {
        if (length != 8) break;
        ++counters.gpio_frames;
        bool changes = false;
        for (unsigned pin = 0; pin < 8; ++pin) {
          const uint8_t c = b[3 + pin];
          // Both top bits must be set for a pin to change. Then 0x20 makes it an output, and 0x10
          // lets 0x08 set its level: 0xF8 drives high, 0xF0 drives low, 0xE0 drives the level kept
          // from before.
          if ((c & 0xC0) != 0xC0) continue;
          changes = true;
          // The other chip select's pin is a GPIO like any other.
          if (pin == kSck || pin == kMiso || pin == kChipSelectGpio[options.pins.cs]) counters.spi_pin_as_gpio = true;
          gpio_out[pin] = (c & 0x20) != 0;
          if (pin == kMiso && gpio_out[pin]) counters.output_on_miso = true;
          if (gpio_out[pin] && (c & 0x10)) gpio_level[pin] = (c & 0x08) != 0;
        }
        if (!changes) ++counters.gpio_reads;
        Put(t);
        std::vector<uint8_t> reply{0xCC, 8, 0};
        for (unsigned pin = 0; pin < 8; ++pin) {
          // An undriven pin reads high; the pins the SPI engine owns then get their real levels
          // instead. In the reply 0x80 means output and 0x40 high, so an undriven high pin gives
          // 0x40.
          bool level = gpio_out[pin] ? gpio_level[pin] : true;
          if (pin == kMiso) level = Miso(t);
          if (pin == kSck) level = sck;
          if (pin == kChipSelectGpio[options.pins.cs]) level = ChipSelectWire(options.pins.cs);
          reply.push_back(uint8_t((gpio_out[pin] ? 0x80 : 0) | (level ? 0x40 : 0)));
        }
        Respond(std::move(reply), t);
        return t;
      }
      default:
        break;
    }
    ++counters.bad_frames;
    return t;
  }

  // No request is interpreted: a read returns no bytes, a write reports its full length as taken.
  void Control(Urb& u) override {
    const uint8_t* b = u.buffer->data;
    u.finish(0, (b[0] & 0x80) ? 0 : Le16(b + 6));
  }

  void Arrived(std::vector<Piece>& arriving, uint64_t now) override {
    std::vector<uint8_t>& f = arriving.front().bytes;
    // Done before the frame is played, so a changed length is also checked against its header.
    if (options.tamper_configuration && !f.empty() && f[0] == 0xC0) options.tamper_configuration(f);
    // The engine has nothing to do and every reply was taken.
    if (pieces_.empty() && chip_free_ns_ <= now && !RepliesOwed()) {
      ++counters.round_trips;
      // Stricter than gpio_reads: all eight pin bytes must be zero, not merely without a change.
      const bool gpio_read = f.size() == 11 && f[0] == 0xCC &&
                             std::all_of(f.begin() + 3, f.end(), [](uint8_t c) { return c == 0; });
      if (gpio_read) ++counters.gpio_read_round_trips;
    }
  }
};

EmulatedCh347::EmulatedCh347(Options options) : state_(std::make_unique<State>(options)) {
  Wire(*state_, state_->wired);
}

EmulatedCh347::~EmulatedCh347() = default;

Ch347Counters EmulatedCh347::counters() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Ch347Counters seen = s.counters;
  s.Count(seen);
  seen.claimed_other = s.claimed_other_;
  seen.serial_detached = s.serial_detached_;
  seen.first_lines = AtRest(seen.first_lines);
  seen.lines = AtRest(seen.lines);
  return seen;
}

BoardSeen EmulatedCh347::seen() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  BoardSeen seen = SeenByPlumbing();
  // A configuration alone does not count as driving.
  seen.drove = s.counters.data_frames + s.counters.gpio_frames + s.counters.selects > 0;
  seen.output_on_data_out = s.counters.output_on_miso;
  seen.first_lines = AtRest(seen.first_lines);
  seen.lines = AtRest(seen.lines);
  return seen;
}

// The last configuration is kept because the engine still runs with it and the cable need not send
// it again. The time of the last deselect stays too, so the next select is measured from it.
void EmulatedCh347::reset_counters() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  Ch347Counters fresh;
  fresh.mode = s.counters.mode;
  fresh.divisor = s.counters.divisor;
  fresh.lsb_first = s.counters.lsb_first;
  fresh.scs_active_high[0] = s.counters.scs_active_high[0];
  fresh.scs_active_high[1] = s.counters.scs_active_high[1];
  s.counters = fresh;
  s.ForgetCounts();
}

}  // namespace t726
