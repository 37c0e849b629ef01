// A CH341A board (1a86:5512) on an emulated USB bus, with the virtual
// pager's chip on its pins: the program's own libusb talks to it through
// umockdev, so the whole USB path runs as it does on a bench.
//
// The emulation answers the version request, takes bulk OUT data as
// 32-byte packets and plays each packet's UIO stream on its own, in real
// time: every sub-command takes 0.75 us (or what the options say), a delay
// its microseconds. The
// samples of a packet come back as one short IN packet, to an IN transfer
// already waiting or into the chip's one reply buffer; a packet with
// samples that finds that buffer full waits (and says so in `stalled`).
// With a round trip set, packets reach the chip half of it after their
// OUT transfer was submitted and replies reach the host half of it after
// they were made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cable/pin_map.h"
#include "cable/virtual_pager.h"
#include "tests/usb/emulated_bulk_board.h"
#include "tests/usb/emulated_usb.h"

namespace t726 {

// What the emulation saw, for the tests to check the cable's manners. A
// round trip is an OUT transfer that asks for replies when every reply
// asked for before had been taken: the program waited for the chip.
struct Ch341aCounters : usb_emulation::BulkCounters {
  int version_requests = 0;
  int packets = 0;          // packets played
  int bad_packets = 0;      // shorter than 32 bytes, not opened by 0xAB or not closed by 0x20
  int bad_subcommands = 0;  // a byte the UIO stream has no meaning for, or a delay of 0
  int largest_out = 0;      // largest OUT transfer, bytes
  bool stalled = false;     // a reply found the reply buffer full
  bool output_on_data_out = false;  // the data-out pin was ever set to drive
  int directions = -1;  // the last direction mask set, -1 before any
  // While chip select was high: the shortest time from a line's change to
  // a sample.
  uint64_t shortest_sample_ns = UINT64_MAX;
};

class EmulatedCh341a : public usb_emulation::PagerBoard {
 public:
  struct Options {
    int bus = 1;
    int address = 3;
    PinMap pins = kCh341aDefaultPins;
    bool answers_version = true;
    // Host to chip and back; 0 for none.
    uint64_t round_trip_ns = 0;
    // Chip programming time of the wired pager.
    uint64_t programming_ns = 3'000'000;
    // The chip moves data-out this long after what moved it.
    uint64_t data_out_delay_ns = 0;
    // How long each sub-command other than a delay takes: 0.75 us on most
    // boards; less shows whether the cable counts on it.
    uint64_t subcommand_ns = 750;
  };

  explicit EmulatedCh341a(Options options);
  EmulatedCh341a() : EmulatedCh341a(Options{}) {}
  ~EmulatedCh341a();
  EmulatedCh341a(const EmulatedCh341a&) = delete;
  EmulatedCh341a& operator=(const EmulatedCh341a&) = delete;

  Ch341aCounters counters() const;
  // What every board sees alike.
  BoardSeen seen() const;
  void reset_counters();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace t726
