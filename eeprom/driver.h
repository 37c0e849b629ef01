// Bit-level driver for the pager's Microwire EEPROM (93C56/93C66 command set,
// 16-bit words, 8 address bits) over the parallel-port registers.
#pragma once

#include <cstdint>

#include "eeprom/link.h"

namespace t726 {

// Result of a word write: the ready line came up, or it never did within
// the poll's time limit. After a time-out the driver has waited a further
// bound for ready, so a chip in a long programming cycle takes the EWDS that
// follows.
enum class WriteResult { kReady, kTimeout };

// READ with its start bit; the word address is ORed into the low 8 bits.
inline constexpr int16_t kCommandRead = 0x600;

void put_EEPROM_CS_high(Link& link);
void put_EEPROM_CS_low(Link& link);
void output_one_clock_to_EEPROM(Link& link);
void issue_EEPROM_command(Link& link, int16_t EepromCommand);
uint16_t Read_One_Word_From_EEPRom(Link& link, uint8_t EepromAddress);
void Read_256Bytes(Link& link, uint16_t* Data_R);  // 128 words
void EEPROM_write_enable(Link& link);
void EEPROM_write_disable(Link& link);
WriteResult write_one_word_to_EEPROM(Link& link, uint16_t EepromAddress, uint16_t EepromData);

// The data-out line (pin 10) as the status register shows it now.
bool DataOutIsHigh(Link& link);

// Writes the data register through the shadow.
void WriteDataPort(Link& link, uint8_t value);

// Leaves the cable idle, the shadow in step.
inline void IdleCable(Link& link) {
  link.DataPortData = portbits::kIdleData;
  WriteIdle(*link.port);
}

}  // namespace t726
