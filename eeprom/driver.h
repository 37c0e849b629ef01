// Bit-level driver for the pager's Microwire EEPROM (93C56/93C66 command set,
// 16-bit words, 8 address bits). Each chip command is built as a sequence of
// line steps and played by the cable in one go.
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

// The chip's minimum clock-high, clock-low and chip-select times are a few
// hundred nanoseconds; every step holds at least this long.
inline constexpr uint64_t kMinimumHoldNs = 1000;

// Building blocks: they add steps to link.steps.
void put_EEPROM_CS_high(Link& link);
void put_EEPROM_CS_low(Link& link);
void output_one_clock_to_EEPROM(Link& link);
void issue_EEPROM_command(Link& link, int16_t EepromCommand);

// Whole operations: they add their steps and play everything built so far.
uint16_t Read_One_Word_From_EEPRom(Link& link, uint8_t EepromAddress);
// `count` words from `first` on, as one sequence: a batching cable moves
// several words per transfer.
void ReadWords(Link& link, uint8_t first, int count, uint16_t* words);
void EEPROM_write_enable(Link& link);
void EEPROM_write_disable(Link& link);
WriteResult write_one_word_to_EEPROM(Link& link, uint16_t EepromAddress, uint16_t EepromData);

// Chip select high and a ready poll of up to `limit_ns`, chip select low:
// true when the chip came ready. For a chip still busy after a time-out.
bool WaitForReady(Link& link, uint64_t limit_ns);

// The data-out line as it is now.
bool DataOutIsHigh(Link& link);

// Sets chip select, data-in and the access lines (line:: bits of
// `value`) through the shadow and holds them `hold_ns`.
void WriteDataPort(Link& link, uint8_t value, uint64_t hold_ns = 0);

// Leaves the cable idle, the shadow in step.
void IdleCable(Link& link);

// Plays the steps built so far; the samples are in link.played. A lost
// cable plays nothing more, and its samples read low.
void PlaySteps(Link& link);

}  // namespace t726
