// A port decorator that records every line change of the cable as a VCD
// waveform (GTKWave, sigrok's vcd input with the microwire and eeprom93xx
// decoders): chip select, clock at the chip, data-in, data-out and the two
// access lines, as separate one-bit wires, in nanoseconds from the first
// register access.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"

namespace t726 {

class TracingPort : public PortRegisters {
 public:
  // `name` is the trace file's name, for the message when it cannot be written.
  TracingPort(std::unique_ptr<PortRegisters> inner, Clock& clock, std::unique_ptr<std::ostream> out,
              std::string name = "");
  // The trace file, created empty; nullptr with a message in *error when it
  // cannot be created.
  static std::unique_ptr<std::ostream> CreateFile(const std::string& path, std::string* error);
  ~TracingPort() override;  // writes what is held and closes the file

  void write_data(uint8_t value) override;
  void write_control(uint8_t value) override;
  uint8_t read_status() override;
  std::string unavailable_reason() const override { return inner_->unavailable_reason(); }
  void sync() override;
  // "trace FILE: cannot write (REASON) - the trace is incomplete" once a
  // write to the file failed (a full disk, say); else the inner back-end's.
  std::string write_problem() const override;
  void try_reopen() override { inner_->try_reopen(); }

  PortRegisters& inner() { return *inner_; }
  void Flush();

 private:
  enum Wire : uint8_t { kCs, kSk, kSi, kSo, kAccess4, kAccess5, kWireCount };
  struct Change {
    uint64_t time_ns;
    Wire wire;
    char value;
  };
  uint64_t Stamp();
  void Record(uint64_t time_ns, Wire wire, bool high);
  void Put(const Change& change);
  void Release();
  // Notes the first failed write; the stream then takes nothing more.
  void CheckStream();

  std::unique_ptr<PortRegisters> inner_;
  Clock* clock_;
  std::unique_ptr<std::ostream> out_;
  std::string name_;
  std::string problem_;
  bool started_ = false;
  uint64_t origin_ns_ = 0;
  uint64_t last_written_ns_ = 0;
  char line_[kWireCount];
  // The chip moves data-out just after a rising clock edge, but the PC only
  // sees it at its next status read. The changes since that edge are held
  // so the first read after it can place data-out at the edge, where the
  // chip put it; otherwise a decoder would take every bit one clock late.
  bool data_out_pending_ = false;
  uint64_t held_time_ns_ = 0;  // the rising edge the held changes follow
  std::vector<Change> held_;
};

// One value change read back from a trace, for checking a trace's timing.
struct VcdChange {
  uint64_t time_ns;
  std::string wire;  // "cs", "sk", "si", "so", "access4", "access5"
  char value;        // '0', '1' or 'x'
};
// The value changes of a trace written by TracingPort, in file order, the
// initial values ($dumpvars) included.
std::vector<VcdChange> ReadVcdChanges(std::istream& in);

}  // namespace t726
