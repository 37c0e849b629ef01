// Any emulated USB board behind one face, for the tests that run the
// program over every USB cable: the FT232R for --cable ftdi, the CH341A
// for --cable ch341a, the CH347T for --cable ch347.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/usb/emulated_ch341a.h"
#include "tests/usb/emulated_ch347.h"
#include "tests/usb/emulated_ft232r.h"

namespace t726 {

class EmulatedBoard {
 public:
  virtual ~EmulatedBoard() = default;
  virtual std::vector<uint16_t> words() const = 0;
  virtual void set_words(const std::vector<uint16_t>& words) = 0;
  virtual void set_fault(const PagerFault& fault) = 0;
  virtual void set_faults(const UsbFaults& faults) = 0;
  virtual int words_programmed() const = 0;
  virtual bool write_enabled() const = 0;
  // The pager's lines now (line:: bits), -1 before the board drove any.
  virtual int lines() const = 0;
  // Empty when the board was used as it must be and let go at the end
  // (interface released, its limits kept); otherwise what was wrong.
  virtual std::string misused() const = 0;
};

// The board that `--cable <cable>` drives: "ftdi", "ch341a" or "ch347".
std::unique_ptr<EmulatedBoard> MakeEmulatedBoard(const std::string& cable);

namespace usb_emulation {

template <typename Emulated>
class Board : public EmulatedBoard {
 public:
  std::vector<uint16_t> words() const override { return emu_.words(); }
  void set_words(const std::vector<uint16_t>& words) override { emu_.set_words(words); }
  void set_fault(const PagerFault& fault) override { emu_.set_fault(fault); }
  void set_faults(const UsbFaults& faults) override { emu_.set_faults(faults); }
  int words_programmed() const override { return emu_.words_programmed(); }
  bool write_enabled() const override { return emu_.write_enabled(); }
  int lines() const override { return emu_.counters().lines; }
  std::string misused() const override;

 private:
  Emulated emu_;
};

template <>
inline std::string Board<EmulatedFt232r>::misused() const {
  const Ft232rCounters seen = emu_.counters();
  if (seen.stalled) return "the read FIFO overran";
  if (seen.claimed) return "the interface was not released";
  if (seen.bitbang) return "the bit mode was not reset";
  return {};
}

template <>
inline std::string Board<EmulatedCh341a>::misused() const {
  const Ch341aCounters seen = emu_.counters();
  if (seen.stalled) return "a reply found the reply buffer full";
  if (seen.claimed) return "the interface was not released";
  if (seen.bad_packets != 0 || seen.bad_subcommands != 0) return "a packet was not a whole UIO stream";
  if (seen.lines >= 0 && seen.lines != line::kIdle) return "the lines were not left idle";
  return {};
}

// MOSI keeps the engine's last bit, which the chip ignores while chip
// select is low: at rest the CH347's lines are idle without it.
template <>
inline int Board<EmulatedCh347>::lines() const {
  const int l = emu_.counters().lines;
  return l < 0 || (l & line::kChipSelect) ? l : l & ~line::kDataIn;
}

// Besides its manners, the CH347's wire: its engine set as the chip needs
// it, no clock half under 1 us, MISO never driven, chip select high only
// while the cable selects it.
template <>
inline std::string Board<EmulatedCh347>::misused() const {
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
  // MOSI keeps the engine's last bit, which the chip ignores while chip
  // select is low.
  if (seen.lines >= 0 && (seen.lines & ~line::kDataIn) != line::kIdle) return "the lines were not left idle";
  return {};
}

}  // namespace usb_emulation

inline std::unique_ptr<EmulatedBoard> MakeEmulatedBoard(const std::string& cable) {
  if (cable == "ch341a") return std::make_unique<usb_emulation::Board<EmulatedCh341a>>();
  if (cable == "ch347") return std::make_unique<usb_emulation::Board<EmulatedCh347>>();
  return std::make_unique<usb_emulation::Board<EmulatedFt232r>>();
}

}  // namespace t726
