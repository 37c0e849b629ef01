// The PC text screen's character set (code page 437): every byte value has
// a glyph, the control codes 0x01-0x1F and 0x7F included, so an image byte
// in a title or the hello message always shows as something.
#pragma once

#include <cstdint>

namespace t726 {

// The Unicode character that shows `byte` as the PC screen does. 0x00 is the
// PC's blank cell and maps to a space.
char32_t Cp437ToUnicode(uint8_t byte);

// A printable ASCII stand-in for terminals without UTF-8: ASCII as it is,
// line and block graphics as '-', '|', '+', '#', anything else '?'.
char Cp437ToAscii(uint8_t byte);

}  // namespace t726
