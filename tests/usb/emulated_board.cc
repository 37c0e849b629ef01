#include "tests/usb/emulated_board.h"

#include <stdexcept>

#include "cable/ch341a_cable.h"
#include "cable/ftdi_cable.h"
#include "tests/usb/emulated_ch341a.h"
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

}  // namespace

}  // namespace usb_emulation

const std::vector<UsbBoardRow>& UsbBoardRows() {
  static const std::vector<UsbBoardRow> rows = {
      {"ftdi", "FTDI cable", "0403:6001 (FT232R), 0403:6014 (FT232H) or 0403:6010 (FT2232H)", "0x0403:0x6001",
       {"s:0x0403:0x6001:T726EMU1", "i:1027:24577"},
       {"ftdi_sio", "could not be detached", "rmmod ftdi_sio"},
       kFtdiDefaultPins, PinMap{7, 6, 5, 4, {1, 0}}, OpenFtdiCable, usb_emulation::MakeFt232r},
      {"ch341a", "CH341A board", "1a86:5512", "0x1a86:0x5512",
       {},
       {"kernel driver", "could not be detached", "lsusb -t"},
       kCh341aDefaultPins, PinMap{0, 6, 1, 2, {5, 4}}, OpenCh341aCable, usb_emulation::MakeCh341a},
  };
  return rows;
}

const UsbBoardRow& UsbBoardRowOf(const std::string& cable) {
  for (const UsbBoardRow& row : UsbBoardRows())
    if (cable == row.cable) return row;
  throw std::invalid_argument("no emulated board for --cable " + cable);
}

}  // namespace t726
