// The values the decode pass puts into bytes whatever was loaded: the
// pager's constants, and the slots and frames no setting owns.
#pragma once

#include <cstdint>

namespace t726 {

// A value the pager needs in a byte whatever was loaded:
// byte = (byte AND keep) OR set. Whole fixed bytes keep nothing.
struct FixedValue {
  int byte;
  int16_t keep;
  int16_t set;
};

// In pass order. Of these bytes only 1, 3, 4 and 22 also carry fields, and
// those fields are read after their byte has been fixed.
inline constexpr FixedValue kFixedValues[] = {
    {1, 0xF0, 0x07},                                           // RF cycle bits under TONE C/D
    {3, 0xFF, 0x0E},                                           // scroll type, RF2 and RF3 level
    {4, 0xFC, 0x03},                                           // RF2 cycle 32
    {6, 0, 0xFF}, {7, 0, 0x11}, {8, 0, 0xFF}, {9, 0, 0xFF}, {10, 0, 0xFF}, {11, 0, 0xFF},
    {12, 0, 0xFF}, {15, 0, 0xFF}, {17, 0, 0xF6},
    {21, 0, 0x7F},                                             // slot [1]: enabled, PRIVATE
    {22, 0xFC, 0x02},                                          // LCD bias 1/5
    {25, 0, 0xF6},
    {29, 0, 0xFF}, {31, 0, 0xFF}, {33, 0, 0xF6},               // slot [5]: enabled, PUBLIC
    {36, 0, 0x0F}, {37, 0, 0x7E}, {38, 0, 0xFF}, {39, 0, 0xFA}, {41, 0, 0xF6},  // slot [2] off
    {45, 0, 0xFF}, {47, 0, 0xFF}, {49, 0, 0xF6},               // slot [6]: enabled, PUBLIC
    {52, 0, 0x0F}, {53, 0, 0x7E}, {54, 0, 0xFC},               // slot [3] off
    {63, 0, 0xFF}, {65, 0, 0xF6},
    {69, 0, 0xFF},                                             // slot [4]: enabled, PUBLIC
    {70, 0, 0xFF}, {71, 0, 0xFF}, {72, 0, 0xFF}, {73, 0, 0xFF}, {74, 0, 0xFF}, {75, 0, 0xFF},
    {76, 0, 0xFF}, {77, 0, 0xFF}, {79, 0, 0xFF},
    {81, 0, 0xFD}, {94, 0, 0xFF},                              // frame of the hello message
    {96, 0, 0xEF}, {97, 0, 0xFF},
    {108, 0, 0xFF}, {109, 0, 0xFF}, {110, 0, 0xFF}, {111, 0, 0xFF},
    {124, 0, 0xFF}, {125, 0, 0xFF}, {126, 0, 0xFF}, {127, 0, 0xFF},
    {250, 0, 0xFF}, {251, 0, 0xFF}, {252, 0, 0xFF}, {253, 0, 0xFF}, {254, 0, 0xFF}, {255, 0, 0xFF},
};

// The bits of its byte a fixed value decides.
constexpr int16_t FixedBits(const FixedValue& fv) { return int16_t((~fv.keep | fv.set) & 0xFF); }

}  // namespace t726
