#include "eeprom/driver.h"

namespace t726 {

namespace {

constexpr int16_t kCommandWrite = 0x500;
constexpr int16_t kCommandEwen = 0x4C0;
constexpr int16_t kCommandEwds = 0x400;
constexpr int kCommandBits = 11;
constexpr int kWordBits = 16;

// The chip's minimum clock-high, clock-low and chip-select times are a few
// hundred nanoseconds; a fast PC runs the counted loop in far less, so every
// wait also lasts at least this long on the clock.
constexpr uint64_t kMinimumHoldNs = 1000;
// The family programs a word in a few milliseconds; a ready line that stays
// low this long means the chip is not answering.
constexpr uint64_t kReadyTimeoutNs = 50'000'000;
// After a time-out the chip may still be in a slow programming cycle, in
// which it ignores every clock: an EWDS sent then would be lost and leave it
// write-enabled. So the poll goes on this much longer before giving up.
constexpr uint64_t kReadyGraceNs = 100'000'000;

// One wait of the link: 2 x Dly20 passes of an empty loop (the doubling is
// done in 16 bits), then at least the chip's minimum hold.
void WaitTwoUnits(Link& link) {
  const uint64_t start = link.clock->now_ns();
  const uint16_t passes = uint16_t(link.Dly20 * 2);
  // volatile keeps the optimiser from dropping the passes.
  volatile uint16_t count = 0;
  while (count < passes) count = uint16_t(count + 1);
  link.clock->spin_until_ns(start + kMinimumHoldNs);
}

// Puts one bit on the data-in line and clocks it in. The line is held one
// wait before the clock rises: the chip's data set-up time (100-400 ns) must
// not rest on how slowly the port takes the next register write.
void ShiftOutBit(Link& link, bool bit) {
  if (bit)
    link.DataPortData |= portbits::kDataIn;
  else
    link.DataPortData &= uint8_t(~portbits::kDataIn);
  link.port->write_data(link.DataPortData);
  WaitTwoUnits(link);
  output_one_clock_to_EEPROM(link);
}

// Polls the ready line, paced on the clock so the limit holds on any clock,
// until it is high or limit_ns have passed since start_ns.
bool WaitReady(Link& link, uint64_t start_ns, uint64_t limit_ns) {
  while (!DataOutIsHigh(link)) {
    if (link.clock->now_ns() - start_ns >= limit_ns) return false;
    WaitTwoUnits(link);
  }
  return true;
}

}  // namespace

bool DataOutIsHigh(Link& link) { return (link.port->read_status() & portbits::kDataOut) != 0; }

void WriteDataPort(Link& link, uint8_t value) {
  link.DataPortData = value;
  link.port->write_data(link.DataPortData);
}

void put_EEPROM_CS_high(Link& link) {
  link.DataPortData |= portbits::kChipSelect;
  link.port->write_data(link.DataPortData);
  WaitTwoUnits(link);
}

void put_EEPROM_CS_low(Link& link) {
  link.DataPortData &= uint8_t(~portbits::kChipSelect);
  link.port->write_data(link.DataPortData);
  WaitTwoUnits(link);
}

void output_one_clock_to_EEPROM(Link& link) {
  link.port->write_control(portbits::kClockActive);
  WaitTwoUnits(link);
  link.port->write_control(portbits::kClockRest);
  WaitTwoUnits(link);
}

void issue_EEPROM_command(Link& link, int16_t EepromCommand) {
  for (int bit = kCommandBits - 1; bit >= 0; --bit)
    ShiftOutBit(link, ((EepromCommand >> bit) & 1) != 0);
}

uint16_t Read_One_Word_From_EEPRom(Link& link, uint8_t EepromAddress) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, int16_t(kCommandRead | EepromAddress));
  // The chip moves data-out after each rising clock edge, so the line is
  // sampled once the pulse is over; the first bit sampled is bit 15.
  uint16_t word = 0;
  for (int i = 0; i < kWordBits; ++i) {
    output_one_clock_to_EEPROM(link);
    word = uint16_t((word << 1) | (DataOutIsHigh(link) ? 1 : 0));
  }
  put_EEPROM_CS_low(link);
  return word;
}

void Read_256Bytes(Link& link, uint16_t* Data_R) {
  for (uint8_t Rom_Add = 0; Rom_Add < 128; ++Rom_Add)
    Data_R[Rom_Add] = Read_One_Word_From_EEPRom(link, Rom_Add);
}

void EEPROM_write_enable(Link& link) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, kCommandEwen);
  put_EEPROM_CS_low(link);
}

void EEPROM_write_disable(Link& link) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, kCommandEwds);
  put_EEPROM_CS_low(link);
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
  put_EEPROM_CS_low(link);
  link.clock->delay_ms(1);
  put_EEPROM_CS_high(link);
  link.clock->delay_ms(1);

  const uint64_t poll_start = link.clock->now_ns();
  WriteResult result = WriteResult::kReady;
  if (!WaitReady(link, poll_start, kReadyTimeoutNs)) {
    // Too slow is a time-out even if ready comes late; the wait only lets
    // the caller's EWDS reach a chip that takes commands again.
    result = WriteResult::kTimeout;
    WaitReady(link, poll_start, kReadyTimeoutNs + kReadyGraceNs);
  }
  put_EEPROM_CS_low(link);
  return result;
}

}  // namespace t726
