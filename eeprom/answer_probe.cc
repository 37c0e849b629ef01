#include "eeprom/answer_probe.h"

#include "eeprom/driver.h"

namespace t726 {

bool DummyBitIsHigh(Link& link, uint8_t EepromAddress) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, int16_t(kCommandRead | EepromAddress));
  // The last address bit's pulse ends with a wait, the chip's output delay
  // after the rising edge: the dummy bit is on the line now.
  const bool high = DataOutIsHigh(link);
  // Chip select low ends the READ; no word is shifted out.
  put_EEPROM_CS_low(link);
  return high;
}

bool ChipAnswers(Link& link) { return !DummyBitIsHigh(link, 0) && !DummyBitIsHigh(link, 127); }

}  // namespace t726
