// Whether a chip answers on the cable at all. After the last address bit of
// a READ the 93C56/93C66 drives data-out low for one dummy bit, before the
// first data clock; a line that does not show that 0 has no chip behind it.
#pragma once

#include <cstdint>

#include "eeprom/link.h"

namespace t726 {

// Sends READ for `EepromAddress`, samples data-out before any data clock and
// ends the command with chip select low (the clock at rest, as after every
// command). True when the line was high: no dummy 0, no chip answering.
// Needs the access lines low, like every read.
bool DummyBitIsHigh(Link& link, uint8_t EepromAddress);

// A chip answers at both ends of the image: the dummy 0 after the address
// of word 0 and of word 127.
bool ChipAnswers(Link& link);

}  // namespace t726
