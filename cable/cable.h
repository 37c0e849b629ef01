// The programming cable as the EEPROM driver sees it: the driver describes
// each chip command as a sequence of line steps, and a cable (parallel port,
// FTDI, GPIO, the virtual pager, a trace around any of them) plays it.
//
// How a cable must play a sequence:
// - Steps go out in order. A kHold step puts `lines` on the cable and keeps
//   them at least hold_ns, counted from the moment the program knows they
//   are out: the return of the call that put them out, or the cable's own
//   sample clock for a cable that plays bytes on one. The next step's
//   levels may not appear earlier. A cable that paces on a clock waits for
//   absolute deadlines (step i+1 goes out at step i's out + hold_ns, or at
//   once when that has passed), so time spent meanwhile (a sample read, the
//   program's own work) shortens the wait rather than adding to it. Longer
//   is always allowed; shorter never.
// - A hold carries over into the next play() call: its first step does not
//   go out before the last step of the previous call has held its time (the
//   500 ms access wait is such a step). Waiting it out at the end of the
//   call is also right.
// - A step that raises the clock changes nothing else. A step that lowers
//   the clock may change data-in with it: data-in moves at the start of the
//   low half, so its set-up before the next rising edge is the whole low
//   half. A cable that cannot put all lines out at once puts chip select,
//   data-in and the access lines out first, then the clock, and counts the
//   hold from the clock's call.
// - A step with `sample` reads data-out once its hold is over, before the
//   next step's levels go out. The driver samples in the low half after a
//   rising edge (the chip moves data-out just after that edge).
// - A kUntilReady step keeps `lines` (chip select high after a WRITE) and
//   watches data-out until it is high, for at most hold_ns from the step's
//   start; it ends as soon as data-out is high. It adds one sample: true
//   when data-out came high in time. A batching cable must put every step
//   queued before it on the wire first.
// - Playing stops at the first step the cable could not put out (a port or
//   USB device gone, ENODEV or EIO): PlayResult::lost says so, the rest is
//   not played, and from then on unavailable_reason() is non-empty until
//   try_reopen() gets the cable back.
//
// Changed since the first version of this interface: a hold carries over
// into the next play(), and a step that lowers the clock may carry the next
// data-in bit (both above).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace t726 {

// The lines the program drives, as bits of LineStep::lines; every cable
// maps them to its own pins. Chip select, data-in and the access lines sit
// where the parallel port's data register has them, so the port writes them
// as they are (port_cable.cc checks that at compile time).
namespace line {
constexpr uint8_t kChipSelect = 0x01;
constexpr uint8_t kDataIn = 0x02;
constexpr uint8_t kAccess4 = 0x04;  // the two access lines: both high at
constexpr uint8_t kAccess5 = 0x08;  // rest, both low while the chip is used
constexpr uint8_t kAccess = kAccess4 | kAccess5;
constexpr uint8_t kClock = 0x10;
// Idle cable: access lines high, chip select, data-in and clock low.
constexpr uint8_t kIdle = kAccess;
}  // namespace line

// The lines as messages name them, each with the pin that carries it on the
// cable in use.
enum class CableLine { kClock, kChipSelect, kDataIn, kDataOut, kAccess };

// "data-out", "chip select", "access lines"
const char* CableLineName(CableLine line);

struct LineStep {
  enum class Kind : uint8_t { kHold, kUntilReady };
  Kind kind = Kind::kHold;
  uint8_t lines = line::kIdle;  // line:: bits that are high
  bool sample = false;          // kHold: read data-out at the end of the hold
  uint64_t hold_ns = 0;         // kHold: least time; kUntilReady: most time
  bool operator==(const LineStep&) const = default;
};

struct PlayResult {
  // One entry per sampling step and per ready poll, in order: data-out high.
  std::vector<bool> samples;
  // Per kUntilReady step, how long it watched data-out.
  std::vector<uint64_t> waited_ns;
  // When each played step's levels were known to be out (the return of the
  // call that put them out), on the cable's clock, for a cable that knows
  // (one that puts out step by step); empty otherwise, and the steps then
  // lie at their holds from the start of play().
  std::vector<uint64_t> started_ns;
  // Empty unless the cable went away mid-sequence: what happened, in words
  // a technician can act on. The steps after it were not played.
  std::string lost;
};

class Cable {
 public:
  virtual ~Cable() = default;
  // Plays `steps` as the rules above say, appending to *result (which the
  // caller may reuse across calls).
  virtual void play(std::span<const LineStep> steps, PlayResult& result) = 0;
  // Empty when the cable can be used; otherwise what is wrong, in words a
  // technician can act on. Commands check it before touching anything.
  virtual std::string unavailable_reason() const { return {}; }
  // Puts what the cable keeps in files (a cable trace, a pager dump) on
  // disk; done once more when the cable is closed.
  virtual void sync() {}
  // Empty while those files took everything; otherwise what could not be
  // written and what that means, for the message row and the exit.
  virtual std::string write_problem() const { return {}; }
  // A cable that could not be had (or was lost) tries once more to open and
  // claim it (the technician may have fixed the cause meanwhile); a held
  // cable does nothing.
  virtual void try_reopen() {}
  // The pin or pins that carry `line` on this cable, as its user knows them
  // ("pin 10", "FTDI D1", "GPIO lines 24 and 25"); empty when the cable has
  // no pins of its own to name.
  virtual std::string pin_text(CableLine) const { return {}; }
  // How many words of a read the cable would have in one sequence; 0 for
  // the driver's own choice. A cable that plays a run of READs as one
  // sequential read asks for the whole chip.
  virtual int read_run_words() const { return 0; }
  // Empty, or what the technician should know about how the cable had to
  // play this chip (words read one by one because it does not read
  // sequentially, say).
  virtual std::string notice() const { return {}; }
};

// "data-out (FTDI D1)": the line and, when the cable names it, its pin.
std::string LineOnCable(const Cable& cable, CableLine line);

// A cable that could not be opened: commands refuse it through
// unavailable_reason(); playing puts nothing out and reports it lost.
class UnavailableCable : public Cable {
 public:
  explicit UnavailableCable(std::string reason) : reason_(std::move(reason)) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override;
  std::string unavailable_reason() const override { return reason_; }

 private:
  std::string reason_;
};

}  // namespace t726
