#include "tests/usb/emulated_board.h"

#include <stdexcept>

#include "cable/ch341a_cable.h"
#include "cable/ch347_cable.h"
#include "cable/ftdi_cable.h"
#include "tests/usb/emulated_ch341a.h"
#include "tests/usb/emulated_ch347.h"
#include "tests/usb/emulated_ft232r.h"

namespace t726 {

namespace usb_emulation {

template <>
std::string Board<EmulatedFt232r>::misused() const {
  const Ft232rCounters seen = emu_.counters();
  if (seen.stalled) return "the read FIFO overran";
  if (seen.claimed) return "the interface was not released";
  if (seen.bitbang) return "the bit mode was not reset";
  return {};
}

template <>
std::string Board<EmulatedCh341a>::misused() const {
  const Ch341aCounters seen = emu_.counters();
  if (seen.stalled) return "a reply found the reply buffer full";
  if (seen.claimed) return "the interface was not released";
  if (seen.bad_packets != 0 || seen.bad_subcommands != 0) return "a packet was not a whole UIO stream";
  if (seen.lines >= 0 && seen.lines != line::kIdle) return "the lines were not left idle";
  return {};
}

// Besides its manners, the CH347's wire: its engine set as the chip needs
// it, no clock half under 1 us, MISO never driven, chip select high only
// while the cable selects it, the UART left to its driver.
template <>
std::string Board<EmulatedCh347>::misused() const {
  const Ch347Counters seen = emu_.counters();
  if (seen.claimed) return "the interface was not released";
  if (seen.claimed_other || seen.serial_detached) return "the UART's interfaces were taken";
  if (seen.bad_frames != 0) return "a frame was not one the engine takes";
  if (seen.configurations > 0 &&
      (seen.mode != 0 || seen.divisor != 7 || seen.lsb_first || !seen.scs_active_high[0] || !seen.scs_active_high[1]))
    return "the engine was not set to mode 0, MSB first, 468.75 kHz, chip selects active high";
  if (seen.output_on_miso || seen.spi_pin_as_gpio) return "an SPI pin was driven as a GPIO";
  if (seen.selected_outside) return "chip select was high outside a command";
  if (seen.shortest_clock_half_ns < 1000) return "a clock half under 1 us";
  if (seen.shortest_deselect_ns < 1000) return "chip select low under 1 us between two commands";
  if (seen.lines >= 0 && seen.lines != line::kIdle) return "the lines were not left idle";
  return {};
}

namespace {

template <typename Emulated>
typename Emulated::Options Common(const EmulatedBoardOptions& o) {
  typename Emulated::Options options;
  if (o.pins) options.pins = *o.pins;
  options.programming_ns = o.programming_ns;
  if (o.data_out_delay_ns) options.data_out_delay_ns = *o.data_out_delay_ns;
  return options;
}

std::unique_ptr<EmulatedBoard> MakeFt232r(const EmulatedBoardOptions& o) {
  return std::make_unique<Board<EmulatedFt232r>>(Common<EmulatedFt232r>(o));
}

std::unique_ptr<EmulatedBoard> MakeCh341a(const EmulatedBoardOptions& o) {
  return std::make_unique<Board<EmulatedCh341a>>(Common<EmulatedCh341a>(o));
}

std::unique_ptr<EmulatedBoard> MakeCh347(const EmulatedBoardOptions& o) {
  return std::make_unique<Board<EmulatedCh347>>(Common<EmulatedCh347>(o));
}

}  // namespace

}  // namespace usb_emulation

const std::vector<UsbBoardRow>& UsbBoardRows() {
  static const std::vector<UsbBoardRow> rows = {
      {"ftdi", "FTDI cable", "0403:6001 (FT232R), 0403:6014 (FT232H) or 0403:6010 (FT2232H)", "0x0403:0x6001",
       {"s:0x0403:0x6001:T726EMU1", "i:1027:24577"},
       {"ftdi_sio", "could not be detached", "rmmod ftdi_sio"},
       false,
       kFtdiDefaultPins, PinMap{7, 6, 5, 4, {1, 0}}, OpenFtdiCable, usb_emulation::MakeFt232r},
      {"ch341a", "CH341A board", "1a86:5512", "0x1a86:0x5512",
       {},
       {"kernel driver", "could not be detached", "lsusb -t"},
       true,
       kCh341aDefaultPins, PinMap{0, 6, 1, 2, {5, 4}}, OpenCh341aCable, usb_emulation::MakeCh341a},
      {"ch347", "CH347 board", "1a86:55db (CH347T in mode 1)", "0x1a86:0x55db",
       {"s:0x1a86:0x55db:0123456789"},
       {"kernel driver", "could not be detached", "lsusb -t"},
       true,
       kCh347DefaultPins, PinMap{0, 1, kCh347NoGpio, 1, {3, 4}}, OpenCh347Cable, usb_emulation::MakeCh347},
  };
  return rows;
}

const UsbBoardRow& UsbBoardRowOf(const std::string& cable) {
  for (const UsbBoardRow& row : UsbBoardRows())
    if (cable == row.cable) return row;
  throw std::invalid_argument("no emulated board for --cable " + cable);
}

}  // namespace t726
