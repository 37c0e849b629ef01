#include "eeprom/answer_probe.h"

#include "eeprom/driver.h"

namespace t726 {

bool DummyBitIsHigh(Link& link, uint8_t EepromAddress) {
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, int16_t(kCommandRead | EepromAddress));
  // The last address bit's low half is the chip's output delay after the
  // rising edge: the dummy bit is on the line at its end.
  link.steps.back().sample = true;
  // Chip select low ends the READ; no word is shifted out.
  put_EEPROM_CS_low(link);
  PlaySteps(link);
  return link.played.samples.back();
}

bool ChipAnswers(Link& link) { return !DummyBitIsHigh(link, 0) && !DummyBitIsHigh(link, 127); }

}  // namespace t726
