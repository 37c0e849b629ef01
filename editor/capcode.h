// Capcode entry on page 1: a digit typed over one of the seven digits of a
// group's capcode, and F6/F7 stepping it by one. Every change goes into the
// group's three image bytes at once.
#pragma once

#include <cstdint>

#include "editor/session.h"
#include "image/layout.h"

namespace t726 {


// A shown group by its capcode item (1, 22, 29, 36); -1 for any other item.
int CapcodeGroup(int item);
uint32_t& CapcodeOf(EditorState& e, int group);
int CapcodeColumn(int group);      // first digit: 10, 28, 50, 68
int CapcodeRow(int group);         // 2
int FrameDigitColumn(int group);   // 18, 36, 58, 76

// Composes the four capcodes from the image (each drawing of page 1).
void ComposeCapcodes(const Image& image, EditorState& e);
// Bits 0-7, 8-15 and 16-20 into the group's bytes; the 16-20 byte is
// replaced whole, so stray bits 5-7 from an old image go.
void StoreCapcode(Image& image, int group, uint32_t value);

// Replaces the digit under the cursor (cux, cuy) of capcode `addr` by the
// digit key `ch` and echoes or redraws on the screen. `num` must be 2.
// Returns the new capcode; `result` tells whether the digit was taken (a
// result below 8 on digits 0-5 is taken as 8) and, if not, why.
enum class DigitResult { kTaken, kAboveMax, kBelowMin, kNotADigitPlace };
long addressing(Screen& screen, char ch, int cux, int cuy, long addr, int num, int item,
                DigitResult& result);

// What the message row says when a digit is refused.
constexpr const char* kDigitAboveMax = "Capcode above 2097151 - digit not taken";
constexpr const char* kDigitBelowMin = "Capcode below 8 - digit not taken";
static_assert(kCapcodeMax == 2097151 && kCapcodeMin == 8, "the digit refusals name the capcode limits");

// The digit key on a capcode item of page 1.
void CapcodeDigit(Session& s);
// F6 (delta -1) and F7 (delta +1): save the cursor, step the capcode of the
// current item within its limits, redraw the field. The caller places the
// cursor afterwards.
void CapcodeStep(Session& s, int delta);

}  // namespace t726
