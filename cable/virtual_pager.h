// A software pager behind the cable: a 93C56/93C66 EEPROM in 16-bit
// organisation modelled at the level of its lines (chip select, clock at
// the chip, data-in, data-out on the acknowledge pin).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "cable/port.h"

namespace t726 {

struct PagerFault {
  enum class Kind { kNone, kNoPager, kStuckLow, kNeverReady, kWeakBit, kFlakyBit, kMuteWord, kPulled };
  Kind kind = Kind::kNone;
  // kWeakBit: this bit of this word (0-127) never programs. kFlakyBit: it reads
  // inverted on every second read of the word, as through a loose cable.
  // kMuteWord: a READ of this word gets no answer, not even the dummy 0.
  // kPulled: the cable comes out as the WRITE of this word is sent; every
  // line access fails from then on, as on a port that went away.
  int word = 0;
  int bit = 0;
};

// "no-pager", "stuck-low", "never-ready", "weak-bit=WORD:BIT",
// "flaky-bit=WORD:BIT", "mute-word=WORD", "pulled=WORD"; nullopt with a message in *error for anything else.
std::optional<PagerFault> ParsePagerFault(std::string_view text, std::string* error);

// How long both access lines must have been low before the pager's own
// processor leaves the chip to the cable.
inline constexpr uint64_t kPagerHandOverNs = 500'000'000;

class VirtualPager : public PortRegisters {
 public:
  // An erased chip (every word 0xFFFF) of 128 words (93C56) or 256 (93C66),
  // kept in memory.
  explicit VirtualPager(Clock& clock, int words = 128);
  ~VirtualPager() override;

  // A chip kept in a raw dump file (word k little-endian at offset 2k; 256 or
  // 512 bytes), created erased when missing, written through after every
  // programmed word (synced when a command ends: the access lines go up),
  // and locked against a second program using it. A word that cannot be
  // written through is not programmed: the chip keeps the old one.
  // nullptr with a message in *error when the file cannot be used.
  static std::unique_ptr<VirtualPager> OpenFile(const std::string& path, Clock& clock,
                                                std::string* error);
  // A cradle for pagers kept in a dump file at `path`, for a run that
  // waits for pager after pager (station): a pager is in it while a file of
  // 256 or 512 bytes is there, and taken off when it goes. The path is
  // looked at each time the access lines go low: a file that appeared (or
  // was replaced by another, through a rename) is the next pager, opened and
  // locked as OpenFile does; no file, or one that cannot be used, is no
  // pager (data-out floats high). Never creates a file.
  static std::unique_ptr<VirtualPager> OpenCradle(const std::string& path, Clock& clock);

  void write_data(uint8_t value) override;
  void write_control(uint8_t value) override;
  uint8_t read_status() override;
  // Puts the words on disk (a file-backed chip); the cable calls it when a
  // command ends, as the access lines going up do.
  void sync();
  std::string lost_reason() const override;
  // The same chip at the level of its lines (line:: bits of cable.h), for
  // an emulated cable that wires it to its own pins.
  void set_lines(uint8_t lines);
  bool data_out_high() { return (read_status() & portbits::kDataOut) != 0; }
  // "virtual pager FILE: cannot write (REASON) - words not stored" after a
  // failed write-through.
  std::string write_problem() const;

  void set_fault(const PagerFault& fault) {
    fault_ = fault;
    flaky_reads_ = 0;
    pulled_ = false;
  }
  std::vector<uint16_t>& words() { return words_; }
  const std::vector<uint16_t>& words() const { return words_; }
  // Length of the self-timed programming cycle.
  void set_programming_time_ns(uint64_t ns) { programming_ns_ = ns; }
  uint64_t programming_time_ns() const { return programming_ns_; }
  // Words programmed so far (counts every completed WRITE).
  int words_programmed() const { return words_programmed_; }
  // Self-timed programming cycles started so far (WRITE, ERASE, ERAL, WRAL).
  int programming_cycles_started() const { return cycles_started_; }
  // Syncs of the dump file so far.
  int dump_syncs() const;
  // Between an EWEN and an EWDS that the chip took.
  bool write_enabled() const;

 private:
  struct Impl;
  // Ends a programming cycle whose time is up; every line access calls it
  // first, so the chip is always seen in its present state.
  void Settle();
  void ClockIn(bool bit);
  void DecodeCommand();
  void StartProgramming();
  // False when the word could not be written through: it is not stored.
  bool Program(int address, uint16_t value);
  bool WriteThrough(int address, uint16_t value);
  bool DataOut() const;
  // The cradle's look at its path (see OpenCradle).
  void LookAtCradle();

  std::unique_ptr<Impl> impl_;
  std::vector<uint16_t> words_;
  PagerFault fault_;
  uint64_t programming_ns_ = 3000000;  // a few milliseconds, as the family's datasheets give
  int words_programmed_ = 0;
  int cycles_started_ = 0;
  int flaky_reads_ = 0;  // reads of the flaky word so far
  bool pulled_ = false;  // kPulled has struck
  friend struct Impl;
};

}  // namespace t726
