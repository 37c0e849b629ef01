#include "eeprom/driver.h"

#include "cable/port_cable.h"

namespace t726 {

Link::Link(PortRegisters& p, Clock& clk) : cable(nullptr), clock(&clk) { set_port(p); }

void Link::set_port(PortRegisters& p) {
  owned_ = std::make_shared<PortCable>(p, *clock);
  cable = owned_.get();
}

namespace {

constexpr int16_t kCommandWrite = 0x500;
constexpr int16_t kCommandEwen = 0x4C0;
constexpr int16_t kCommandEwds = 0x400;
constexpr int kCommandBits = 11;
constexpr int kWordBits = 16;
constexpr uint8_t kDataLines = line::kChipSelect | line::kDataIn | line::kAccess;

// The family programs a word in a few milliseconds; a ready line that stays
// low this long means the chip is not answering.
constexpr uint64_t kReadyTimeoutNs = 50'000'000;
// After a time-out the chip may still be in a slow programming cycle, in
// which it ignores every clock: an EWDS sent then would be lost and leave it
// write-enabled. So the poll goes on this much longer before giving up.
constexpr uint64_t kReadyGraceNs = 100'000'000;
// Dropping chip select after the last data bit starts the programming
// cycle; raising it again after this shows busy or ready on data-out.
constexpr uint64_t kProgrammingWaitNs = 1'000'000;

uint8_t Lines(const Link& link, bool clock_high) {
  return uint8_t((link.DataPortData & kDataLines) | (clock_high ? line::kClock : 0));
}

void Add(Link& link, uint8_t lines, uint64_t hold_ns = kMinimumHoldNs, bool sample = false) {
  link.steps.push_back({LineStep::Kind::kHold, lines, sample, hold_ns});
}

// Puts one bit on the data-in line and clocks it in. Data-in changes at the
// start of a low half (with the falling edge of the pulse before, or with
// chip select), so its set-up before the rising edge is that whole half.
void ShiftOutBit(Link& link, bool bit) {
  if (bit)
    link.DataPortData |= line::kDataIn;
  else
    link.DataPortData &= uint8_t(~line::kDataIn);
  const bool in_low_half = !link.steps.empty() && link.steps.back().kind == LineStep::Kind::kHold &&
                           !(link.steps.back().lines & line::kClock);
  if (in_low_half)
    link.steps.back().lines = Lines(link, false);
  else
    Add(link, Lines(link, false));
  Add(link, Lines(link, true));
  Add(link, Lines(link, false));
}

void AddReadyPoll(Link& link, uint64_t limit_ns) {
  link.steps.push_back({LineStep::Kind::kUntilReady, Lines(link, false), false, limit_ns});
}

// Steps for one READ; its 16 samples follow those already built.
void AddRead(Link& link, uint8_t address) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, int16_t(kCommandRead | address));
  // The chip moves data-out after each rising clock edge, so the line is
  // sampled at the end of the low half that follows; the first bit sampled
  // is bit 15.
  for (int i = 0; i < kWordBits; ++i) {
    Add(link, Lines(link, true));
    Add(link, Lines(link, false), kMinimumHoldNs, true);
  }
  put_EEPROM_CS_low(link);
}

uint16_t WordAt(const Link& link, size_t first_sample) {
  uint16_t word = 0;
  for (int i = 0; i < kWordBits; ++i)
    word = uint16_t((word << 1) | (link.played.samples[first_sample + size_t(i)] ? 1 : 0));
  return word;
}

}  // namespace

void PlaySteps(Link& link) {
  size_t samples = 0;
  for (const LineStep& step : link.steps)
    if (step.sample || step.kind == LineStep::Kind::kUntilReady) ++samples;
  link.played.samples.clear();
  link.played.waited_ns.clear();
  link.played.started_ns.clear();
  link.played.lost.clear();
  if (link.lost.empty()) link.cable->play(link.steps, link.played);
  if (!link.played.lost.empty() && link.lost.empty()) link.lost = link.played.lost;
  // Whatever the cable could not sample reads low.
  link.played.samples.resize(samples, false);
  link.steps.clear();
}

bool DataOutIsHigh(Link& link) {
  Add(link, Lines(link, false), 0, true);
  PlaySteps(link);
  return link.played.samples.back();
}

void WriteDataPort(Link& link, uint8_t value, uint64_t hold_ns) {
  link.DataPortData = value;
  Add(link, Lines(link, false), hold_ns);
  PlaySteps(link);
}

void IdleCable(Link& link) { WriteDataPort(link, line::kIdle); }

void put_EEPROM_CS_high(Link& link) {
  link.DataPortData |= line::kChipSelect;
  Add(link, Lines(link, false));
}

void put_EEPROM_CS_low(Link& link) {
  link.DataPortData &= uint8_t(~line::kChipSelect);
  Add(link, Lines(link, false));
}

void output_one_clock_to_EEPROM(Link& link) {
  Add(link, Lines(link, true));
  Add(link, Lines(link, false));
}

void issue_EEPROM_command(Link& link, int16_t EepromCommand) {
  for (int bit = kCommandBits - 1; bit >= 0; --bit) ShiftOutBit(link, ((EepromCommand >> bit) & 1) != 0);
}

uint16_t Read_One_Word_From_EEPRom(Link& link, uint8_t EepromAddress) {
  uint16_t word = 0;
  ReadWords(link, EepromAddress, 1, &word);
  return word;
}

void ReadWords(Link& link, uint8_t first, int count, uint16_t* words) {
  for (int i = 0; i < count; ++i) AddRead(link, uint8_t(first + i));
  PlaySteps(link);
  const size_t offset = link.played.samples.size() - size_t(count) * kWordBits;
  for (int i = 0; i < count; ++i) words[i] = WordAt(link, offset + size_t(i) * kWordBits);
}

void EEPROM_write_enable(Link& link) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, kCommandEwen);
  put_EEPROM_CS_low(link);
  PlaySteps(link);
}

void EEPROM_write_disable(Link& link) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, kCommandEwds);
  put_EEPROM_CS_low(link);
  PlaySteps(link);
}

WriteResult write_one_word_to_EEPROM(Link& link, uint16_t EepromAddress, uint16_t EepromData) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, int16_t(kCommandWrite | (EepromAddress & 0xFF)));
  for (int i = 0; i < kWordBits; ++i) {
    ShiftOutBit(link, (EepromData & 0x8000) != 0);
    EepromData = uint16_t(EepromData << 1);
  }
  // Dropping chip select after the last data bit starts the chip's
  // self-timed programming cycle; raising it again shows busy (0) or
  // ready (1) on data-out.
  link.DataPortData &= uint8_t(~line::kChipSelect);
  Add(link, Lines(link, false), kProgrammingWaitNs);
  link.DataPortData |= line::kChipSelect;
  Add(link, Lines(link, false), kProgrammingWaitNs);
  // Too slow is a time-out even if ready comes late; the second poll only
  // lets the caller's EWDS reach a chip that takes commands again. It ends
  // at once when the first saw ready.
  AddReadyPoll(link, kReadyTimeoutNs);
  AddReadyPoll(link, kReadyGraceNs);
  put_EEPROM_CS_low(link);
  PlaySteps(link);
  const std::vector<bool>& samples = link.played.samples;
  return samples[samples.size() - 2] ? WriteResult::kReady : WriteResult::kTimeout;
}

bool WaitForReady(Link& link, uint64_t limit_ns) {
  put_EEPROM_CS_high(link);
  AddReadyPoll(link, limit_ns);
  put_EEPROM_CS_low(link);
  PlaySteps(link);
  return link.played.samples.back();
}

}  // namespace t726
