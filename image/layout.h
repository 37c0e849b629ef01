// Where things live in the image: the tables every part reads, so that
// decoding, drawing, stepping and the commands share one description.
#pragma once

#include <array>
#include <cstdint>

#include "image/fields.h"

namespace t726 {

using FieldPtr = int16_t Fields::*;
using TitlePtr = int16_t (Fields::*)[10];

namespace layout {
constexpr int kCountryByte = 5;
constexpr int kTitleFirst = 128;  // folder titles, bytes 128-247
constexpr int kTitleLast = 247;
constexpr int kTitleLength = 10;
constexpr int kHelloLength = 14;
constexpr int kFolderTotalByte = 61;
constexpr int kFolderCount = 12;
// Record k is bytes 16k..16k+15 with its checksum in byte 16k+14.
constexpr int kRecords = 5;
constexpr int checksum_byte(int record) { return 16 * record + 14; }
// Hello-message character k sits in image byte (81 + k) XOR 1.
constexpr int hello_byte(int k) { return (81 + k) ^ 1; }
// Title character k of folder n (1-12) sits in byte b + (k XOR 1).
constexpr int title_base(int folder) { return kTitleFirst + kTitleLength * (folder - 1); }
constexpr int title_byte(int folder, int k) { return title_base(folder) + (k ^ 1); }
}  // namespace layout

// One of the twelve information folders.
struct Folder {
  const char* label;        // "FD1[4A]", the title's caption
  TitlePtr title;
  FieldPtr state;
  int state_byte;
  int16_t state_bit;
  FieldPtr beep;
  int beep_byte;
  int16_t beep_bit;
  FieldPtr length;
  int length_byte;
  int length_shift;         // 0 for the low nibble, 4 for the high nibble
};

inline constexpr std::array<Folder, layout::kFolderCount> kFolders{{
    {"FD1[4A]", &Fields::fd1, &Fields::fd1state, 248, 0x01, &Fields::fd1beep, 68, 0x01, &Fields::fld1length, 55, 0},
    {"FD2[4B]", &Fields::fd2, &Fields::fd2state, 248, 0x02, &Fields::fd2beep, 68, 0x02, &Fields::fld2length, 55, 4},
    {"FD3[4C]", &Fields::fd3, &Fields::fd3state, 248, 0x04, &Fields::fd3beep, 68, 0x04, &Fields::fld3length, 56, 0},
    {"FD4[4D]", &Fields::fd4, &Fields::fd4state, 248, 0x08, &Fields::fd4beep, 68, 0x08, &Fields::fld4length, 56, 4},
    {"FD5[5A]", &Fields::fd5, &Fields::fd5state, 248, 0x10, &Fields::fd5beep, 28, 0x01, &Fields::fld5length, 57, 0},
    {"FD6[5B]", &Fields::fd6, &Fields::fd6state, 248, 0x20, &Fields::fd6beep, 28, 0x02, &Fields::fld6length, 57, 4},
    {"FD7[5C]", &Fields::fd7, &Fields::fd7state, 248, 0x40, &Fields::fd7beep, 28, 0x04, &Fields::fld7length, 58, 0},
    {"FD8[5D]", &Fields::fd8, &Fields::fd8state, 248, 0x80, &Fields::fd8beep, 28, 0x08, &Fields::fld8length, 58, 4},
    {"FD9[6A]", &Fields::fd9, &Fields::fd9state, 249, 0x01, &Fields::fd9beep, 44, 0x01, &Fields::fld9length, 59, 0},
    {"FDA[6B]", &Fields::fda, &Fields::fdastate, 249, 0x02, &Fields::fdabeep, 44, 0x02, &Fields::fldalength, 59, 4},
    {"FDB[6C]", &Fields::fdb, &Fields::fdbstate, 249, 0x04, &Fields::fdbbeep, 44, 0x04, &Fields::fldblength, 60, 0},
    {"FDC[6D]", &Fields::fdc, &Fields::fdcstate, 249, 0x08, &Fields::fdcbeep, 44, 0x08, &Fields::fldclength, 60, 4},
}};

// The four capcode groups shown on page 1.
struct CapcodeSlot {
  const char* label;   // "[1]"
  int base;            // slot base byte s
  int low_byte;        // s+0: bits 0-7
  int high_byte;       // s+2: bits 16-20
  int mid_byte;        // s+3: bits 8-15
  int flags_byte;      // s+4: message types (bits 4-7), beeps (bits 0-3)
  int status_byte;     // s+5
  std::array<FieldPtr, 4> type;  // message types of functions A-D
};

inline constexpr std::array<CapcodeSlot, 4> kShownSlots{{
    {"[1]", 16, 16, 18, 19, 20, 21, {&Fields::addr1abit, &Fields::addr1bbit, &Fields::addr1cbit, &Fields::addr1dbit}},
    {"[4]", 64, 64, 66, 67, 68, 69, {&Fields::addr4abit, &Fields::addr4bbit, &Fields::addr4cbit, &Fields::addr4dbit}},
    {"[5]", 24, 24, 26, 27, 28, 29, {&Fields::addr5abit, &Fields::addr5bbit, &Fields::addr5cbit, &Fields::addr5dbit}},
    {"[6]", 40, 40, 42, 43, 44, 45, {&Fields::addr6abit, &Fields::addr6bbit, &Fields::addr6cbit, &Fields::addr6dbit}},
}};

// POCSAG addresses 0-7 are not offered; 21 bits is the largest.
constexpr uint32_t kCapcodeMin = 8;
constexpr uint32_t kCapcodeMax = 2097151;

// Capcode value from the bits 0-7, 16-20 and 8-15 bytes of a group.
uint32_t AddressInput1(uint16_t addl, uint16_t addh, uint16_t addm);

// The capcode the slot at `base` holds.
template <typename Bytes>
uint32_t ReadAddress(const Bytes& data, int base) {
  return AddressInput1(uint16_t(data[base]), uint16_t(data[base + 2]), uint16_t(data[base + 3]));
}

// Bits 0-7, 8-15 and 16-20 into the slot at `base`; the 16-20 byte is
// replaced whole, so stray bits 5-7 from an old image go.
template <typename Bytes>
void StoreAddress(Bytes& data, int base, uint32_t value) {
  const uint32_t high = (value >> 16) & 0x1F;
  data[base] = int16_t(value & 0xFF);
  data[base + 2] = int16_t(high);
  data[base + 3] = int16_t(((value - (high << 16)) >> 8) & 0xFF);
}

// Sum of the length codes of the enabled folders (byte 61's value).
int16_t FolderTotal(const Fields& f);

// The folder total, counted again, into fldtotallength and byte 61.
template <typename Bytes>
void StoreFolderTotal(Bytes& data, Fields& fields) {
  fields.fldtotallength = FolderTotal(fields);
  data[layout::kFolderTotalByte] = fields.fldtotallength;
}

}  // namespace t726
