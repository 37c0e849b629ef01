// A CH347T board (1a86:55db, mode 1) on an emulated USB bus, with the
// virtual pager's chip on its SPI pins and two of its GPIOs: the program's
// own libusb talks to it through umockdev, so the whole USB path runs as it
// does on a bench.
//
// The board has the three interfaces of its mode 1: the UART on 0 and 1,
// held by the serial driver all along, and the vendor interface 2 with
// bulk OUT 0x06 and IN 0x86. Each OUT transfer is one frame; the engine
// takes the frames in order, in real time:
// - 0xC0 sets mode, clock, bit order and chip-select polarity (whichever
//   bit of its chip-select byte Options says is SCS0's);
// - 0xC1 selects or deselects SCS0/SCS1, then holds the engine for the
//   frame's delay after selecting or deselecting;
// - 0xC2 and 0xC4 clock their bytes out at the configured rate, in the
//   configured mode and order, MOSI before the leading edge and MISO taken
//   at the edge the mode says, the chip clocked bit by bit; 0xC2 answers
//   with what MISO held, 0xC4 with a status byte;
// - 0xCC sets the GPIOs whose byte says so and answers with every pin's
//   direction and level (MISO is GPIO1).
// Replies go to IN transfers in order. With a round trip set, frames reach
// the engine half of it after their OUT transfer was submitted and
// replies reach the host half of it after they were made. Before the
// configuration the chip selects are active low, as the chip starts: the
// selected pin is high.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cable/ch347_cable.h"
#include "cable/pin_map.h"
#include "cable/virtual_pager.h"
#include "tests/usb/emulated_bulk_board.h"
#include "tests/usb/emulated_usb.h"

namespace t726 {

// What the emulation saw, for the tests to check the cable's manners. A
// round trip is an OUT frame that finds the engine idle and every reply
// taken: the program waited for the board; those of them that were GPIO
// reads (a ready poll) are counted apart too.
struct Ch347Counters : usb_emulation::BulkCounters {
  int gpio_read_round_trips = 0;
  int configurations = 0;
  int selects = 0;
  int data_frames = 0;
  int gpio_frames = 0;
  int gpio_reads = 0;  // GPIO frames that change no pin
  // A frame whose length is not its header's, a command the engine has no
  // meaning for, data before the configuration.
  int bad_frames = 0;
  int largest_frame = 0;
  // The last configuration: mode 0-3, clock divisor, bit order, chip
  // selects active high; -1 before any.
  int mode = -1;
  int divisor = -1;
  bool lsb_first = false;
  bool scs_active_high[2] = {false, false};
  bool spi_pin_as_gpio = false;  // a GPIO command drove SCK, MISO or the chip select in use
  bool output_on_miso = false;   // MISO was ever set to drive
  // After the configuration, the pager's chip select high while the cable
  // had not selected it.
  bool selected_outside = false;
  bool claimed_other = false;
  bool serial_detached = false;
  // While chip select was high: chip select low between two selects.
  uint64_t shortest_deselect_ns = UINT64_MAX;
  uint64_t clocked_ns = 0;  // of the wire time, clocking data
  uint64_t clocks = 0;
};

class EmulatedCh347 : public usb_emulation::PagerBoard {
 public:
  struct Options {
    int bus = 1;
    int address = 4;
    uint16_t product = 0x55DB;
    // The chip select (0 or 1) and access GPIOs the pager is wired to.
    PinMap pins = kCh347DefaultPins;
    // Host to board and back; 0 for none.
    uint64_t round_trip_ns = 0;
    // Chip programming time of the wired pager.
    uint64_t programming_ns = 3'000'000;
    // The chip moves data-out this long after what moved it.
    uint64_t data_out_delay_ns = 0;
    bool answers_configuration = true;
    // Every reply this many bytes longer (negative: shorter).
    int reply_bytes_off = 0;
    // A chip that keeps data-out going into the next word when the clock
    // runs on past a word; false: it lets the line go (reads high).
    bool reads_sequentially = true;
    // The bit of the configuration's chip-select byte the engine takes for
    // SCS0's polarity (the sources disagree): 7 or 6, SCS1 the other.
    int scs0_polarity_bit = 7;
    // Changes the configuration frame the cable sent before the engine
    // takes it, for a test that a wrong one shows on the wire.
    std::function<void(std::vector<uint8_t>&)> tamper_configuration;
  };

  explicit EmulatedCh347(Options options);
  EmulatedCh347() : EmulatedCh347(Options{}) {}
  ~EmulatedCh347();
  EmulatedCh347(const EmulatedCh347&) = delete;
  EmulatedCh347& operator=(const EmulatedCh347&) = delete;

  Ch347Counters counters() const;
  // What every board sees alike; the lines at rest without MOSI, which
  // keeps the engine's last bit (the chip ignores it while chip select is
  // low).
  BoardSeen seen() const;
  void reset_counters();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace t726
