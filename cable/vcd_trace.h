// A cable decorator that records every line change of the cable as a VCD
// waveform (GTKWave, sigrok's vcd input with the microwire and eeprom93xx
// decoders): chip select, clock at the chip, data-in, data-out and the two
// access lines, as separate one-bit wires, in nanoseconds from the first
// step. It takes the steps and samples, so it works on every cable; the
// times are the cable's own where it has them, else each step's hold.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "cable/cable.h"

namespace t726 {

class TracingCable : public Cable {
 public:
  // `name` is the trace file's name, for the message when it cannot be written.
  TracingCable(std::unique_ptr<Cable> inner, Clock& clock, std::unique_ptr<std::ostream> out,
               std::string name = "");
  // The trace file, created empty; nullptr with a message in *error when it
  // cannot be created.
  static std::unique_ptr<std::ostream> CreateFile(const std::string& path, std::string* error);
  ~TracingCable() override;  // writes what is held and closes the file

  void play(std::span<const LineStep> steps, PlayResult& result) override;
  std::string unavailable_reason() const override { return inner_->unavailable_reason(); }
  void sync() override;
  // "trace FILE: cannot write (REASON) - the trace is incomplete" once a
  // write to the file failed (a full disk, say); else the inner cable's.
  std::string write_problem() const override;
  void try_reopen() override { inner_->try_reopen(); }
  std::string pin_text(CableLine line) const override { return inner_->pin_text(line); }
  int read_run_words() const override { return inner_->read_run_words(); }
  std::string notice() const override { return inner_->notice(); }

  Cable& inner() { return *inner_; }
  void Flush();

 private:
  enum Wire : uint8_t { kCs, kSk, kSi, kSo, kAccess4, kAccess5, kWireCount };
  void Start(uint64_t now_ns);
  void Record(uint64_t time_ns, Wire wire, bool high);
  void Put(uint64_t time_ns, Wire wire, char value);
  // Notes the first failed write; the stream then takes nothing more.
  void CheckStream();

  std::unique_ptr<Cable> inner_;
  Clock* clock_;
  std::unique_ptr<std::ostream> out_;
  std::string name_;
  std::string problem_;
  bool started_ = false;
  uint64_t origin_ns_ = 0;
  uint64_t last_written_ns_ = 0;
  // When the last step of the previous sequence ends: a cable that does not
  // time its steps starts the next sequence there at the earliest.
  uint64_t next_ns_ = 0;
  char line_[kWireCount];
};

// One value change read back from a trace, for checking a trace's timing.
struct VcdChange {
  uint64_t time_ns;
  std::string wire;  // "cs", "sk", "si", "so", "access4", "access5"
  char value;        // '0', '1' or 'x'
};
// The value changes of a trace written by TracingCable, in file order, the
// initial values ($dumpvars) included.
std::vector<VcdChange> ReadVcdChanges(std::istream& in);

}  // namespace t726
