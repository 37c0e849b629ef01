// Every emulated USB board behind one face, and the table of the USB cables
// the tests run over: one row per board (the FT232R for --cable ftdi, the
// CH341A for --cable ch341a, the CH347T for --cable ch347). A new board is
// one more row.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cable/cable.h"
#include "cable/pin_map.h"
#include "platform/clock.h"
#include "tests/usb/emulated_usb.h"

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
  virtual std::string device_string() const = 0;  // "d:BUS/DEV"
  // The pager's lines now (line:: bits), -1 before the board drove any.
  virtual int lines() const = 0;
  virtual BoardSeen seen() const = 0;
  // Forgets the shortest levels and what was driven, to look at one part.
  virtual void reset_seen() = 0;
  // Empty when the board was used as it must be and let go at the end
  // (interface released, its limits kept); otherwise what was wrong.
  virtual std::string misused() const = 0;
};

// What every board's emulation can be asked for.
struct EmulatedBoardOptions {
  std::optional<PinMap> pins;  // the board's default wiring when empty
  uint64_t programming_ns = 3'000'000;
  // The chip moves data-out this long after what moved it; empty for the
  // board's own default.
  std::optional<uint64_t> data_out_delay_ns;
};

// A USB cable as the tests see it.
struct UsbBoardRow {
  const char* cable;  // its name on --cable
  const char* named;  // how its messages name it: "FTDI cable"
  const char* ids;    // what "no board found" tells lsusb should list
  const char* id;     // the emulated board's own id, as i:VID:PID takes it
  // More DEVICE forms that name the emulated board, beyond those every
  // board takes.
  std::vector<std::string> also_finds;
  // What the message says when the kernel driver cannot be detached, in order.
  std::vector<std::string> stuck_driver;
  // A kernel driver detached from the board gets it back when the cable
  // closes (never the FTDI's serial driver, on the pager's pins).
  bool driver_given_back;
  PinMap pins;        // the default wiring
  PinMap other_pins;  // another wiring the board can take
  std::unique_ptr<Cable> (*open)(const std::string& device, const PinMap& pins, Clock& clock, std::string* error);
  std::unique_ptr<EmulatedBoard> (*make)(const EmulatedBoardOptions& options);
};

// Test names and messages show the row by its cable.
inline void PrintTo(const UsbBoardRow& row, std::ostream* os) { *os << row.cable; }

const std::vector<UsbBoardRow>& UsbBoardRows();
const UsbBoardRow& UsbBoardRowOf(const std::string& cable);
// The rows' names on --cable, for the tests that run the program over each.
inline std::vector<const char*> UsbCableNames() {
  std::vector<const char*> names;
  for (const UsbBoardRow& row : UsbBoardRows()) names.push_back(row.cable);
  return names;
}

// The board that `--cable <cable>` drives.
inline std::unique_ptr<EmulatedBoard> MakeEmulatedBoard(const std::string& cable,
                                                        const EmulatedBoardOptions& options = {}) {
  return UsbBoardRowOf(cable).make(options);
}

namespace usb_emulation {

// One emulation behind the face; the board's row names what differs.
template <typename Emulated>
class Board : public EmulatedBoard {
 public:
  explicit Board(const typename Emulated::Options& options) : emu_(options) {}
  std::vector<uint16_t> words() const override { return emu_.words(); }
  void set_words(const std::vector<uint16_t>& words) override { emu_.set_words(words); }
  void set_fault(const PagerFault& fault) override { emu_.set_fault(fault); }
  void set_faults(const UsbFaults& faults) override { emu_.set_faults(faults); }
  int words_programmed() const override { return emu_.words_programmed(); }
  bool write_enabled() const override { return emu_.write_enabled(); }
  std::string device_string() const override { return emu_.device_string(); }
  int lines() const override { return emu_.seen().lines; }
  BoardSeen seen() const override { return emu_.seen(); }
  void reset_seen() override { emu_.reset_counters(); }
  std::string misused() const override;

 private:
  Emulated emu_;
};

}  // namespace usb_emulation

}  // namespace t726
