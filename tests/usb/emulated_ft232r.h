// An FT232R on an emulated USB bus, with the virtual pager's chip wired to
// its bit-bang pins: the program's own libftdi1 and libusb talk to it
// through umockdev, so the whole USB path runs as it does on a bench.
//
// The emulation answers the FTDI vendor requests, plays synchronous
// bit-bang bytes on the pager's lines in real time at the rate the divisor
// gives (sped up as the options say: eight times by default), returns the samples in 64-byte IN packets that each start with the
// two modem status bytes, and keeps the chip's FIFO limits: 128 bytes may
// wait to be played, 256 samples may wait to be read; a byte that finds the
// read FIFO full is not played, as on the chip.
//
// The USB plumbing it stands on is tests/usb/emulated_usb.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cable/cable.h"
#include "cable/pin_map.h"
#include "cable/virtual_pager.h"
#include "tests/usb/emulated_usb.h"

namespace t726 {

using Ft232rFaults = UsbFaults;

// What the emulation saw, for the tests to check the cable's manners.
struct Ft232rCounters {
  int opens = 0;             // clients that opened the device node
  int control_transfers = 0;
  int bulk_out = 0;
  int bulk_in = 0;
  int round_trips = 0;       // IN transfers that returned samples after OUT data
  int most_out_queued = 0;   // largest number of bytes waiting to be played
  int most_unread = 0;       // largest number of samples waiting to be read
  int largest_out = 0;       // largest OUT transfer, bytes
  bool stalled = false;      // a byte found the read FIFO full
  bool output_on_data_out = false;  // the data-out pin was ever driven
  int latency_ms = -1;       // last latency timer set
  int bitmode = -1;          // last bit mode set (mode << 8 | direction mask)
  bool bitbang = false;      // synchronous bit-bang on now
  bool claimed = false;      // interface claimed now
  // The first byte played after synchronous bit-bang was switched on, and
  // the levels on the lines now, as line:: bits; -1 before any.
  int first_lines = -1;
  int lines = -1;
  // Shortest clock half and shortest data-in set-up before a rising clock
  // edge while chip select was high, in emulated nanoseconds.
  uint64_t shortest_clock_half_ns = UINT64_MAX;
  uint64_t shortest_setup_ns = UINT64_MAX;
};

class EmulatedFt232r : public usb_emulation::PagerBoard {
 public:
  struct Options {
    int bus = 1;
    int address = 2;
    std::string serial = "T726EMU1";
    uint16_t bcd_device = 0x0600;  // FT232R
    PinMap pins = kFtdiDefaultPins;
    // Play bytes this many times as fast as libftdi's rule for the divisor
    // set (4 x the baud rate): users of FT232R bit-bang report chips up to 8
    // times faster, and the cable must still hold every level long enough.
    // 1 for a chip that keeps the nominal rate.
    unsigned speed_up = 8;
    // Chip programming time of the wired pager.
    uint64_t programming_ns = 3'000'000;
    // The chip moves data-out this long after what moved it: the family's
    // longest output delay, at its lowest supply. Longer than a fastest
    // sample, so a cable that samples in the high half of a pulse reads the
    // bit before.
    uint64_t data_out_delay_ns = 2'000;
    // Reads end only after 10 ms, not as soon as their packets are full:
    // the samples pile up in the chip's read FIFO, and only the cable's own
    // count keeps it from overflowing.
    bool slow_reads = false;
  };

  explicit EmulatedFt232r(Options options);
  EmulatedFt232r() : EmulatedFt232r(Options{}) {}
  ~EmulatedFt232r();
  EmulatedFt232r(const EmulatedFt232r&) = delete;
  EmulatedFt232r& operator=(const EmulatedFt232r&) = delete;

  Ft232rCounters counters() const;
  // What every board sees alike.
  BoardSeen seen() const;
  void reset_counters();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace t726
