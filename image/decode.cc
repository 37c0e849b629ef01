#include "image/decode.h"

#include <array>

#include "image/country.h"
#include "image/layout.h"

namespace t726 {
namespace {

// A value the pager needs in a byte whatever was loaded:
// byte = (byte AND keep) OR set. Whole fixed bytes keep nothing.
struct FixedValue {
  int byte;
  int16_t keep;
  int16_t set;
};

// In pass order. Of these bytes only 1, 3, 4 and 22 also carry fields, and
// those fields are read after their byte has been fixed.
constexpr FixedValue kFixedValues[] = {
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

// A field read straight from one byte: field = byte AND mask.
struct ByteField {
  FieldPtr field;
  int byte;
  int16_t mask;
};

constexpr ByteField kByteFields[] = {
    {&Fields::BaudRate, 0, 0x03},       {&Fields::lcdholdtime, 0, 0x0C},
    {&Fields::tonea, 0, 0x30},          {&Fields::toneb, 0, 0xC0},
    {&Fields::tonec, 1, 0x30},          {&Fields::toned, 1, 0xC0},
    {&Fields::anticon, 2, 0x30},        {&Fields::OutOfRange, 2, 0x0F},
    {&Fields::motorstate, 2, 0x40},     {&Fields::numericset, 2, 0x80},
    {&Fields::Pocsag, 3, 0x01},         {&Fields::repeatmessage, 3, 0x80},
    {&Fields::repeattime, 3, 0x70},     {&Fields::unreadreminder, 4, 0x04},
    {&Fields::remindertimeout, 4, 0x08}, {&Fields::melody, 4, 0x10},
    {&Fields::lowbatalert, 4, 0x20},    {&Fields::alerttime, 4, 0x40},
    {&Fields::dateformat, 4, 0x80},     {&Fields::country, 5, 0x07},
    {&Fields::gamebit, 22, 0x80},       {&Fields::contrast, 23, 0x1F},
};

// Text positions an erased chip leaves at 0xFF.
void BlankErasedText(Image& image) {
  auto blank = [&](int i) {
    if (image.data[i] == 0xFF) image.data[i] = 0x20;
  };
  for (int i = layout::kTitleFirst; i <= layout::kTitleLast; ++i) blank(i);
  for (int k = 0; k < layout::kHelloLength; ++k) blank(layout::hello_byte(k));
}

}  // namespace

void Decode(Image& image, Fields& fields) {
  auto& d = image.data;

  // Blanks first, so an erased position stays a space for every country.
  BlankErasedText(image);
  PagerToScreen(image);

  for (const FixedValue& fv : kFixedValues) d[fv.byte] = int16_t((d[fv.byte] & fv.keep) | fv.set);

  for (const ByteField& bf : kByteFields) fields.*bf.field = int16_t(d[bf.byte] & bf.mask);
  // Code 1 is not a baud rate the pager knows; it runs at 512 (the byte keeps its 1).
  if (fields.BaudRate == 1) fields.BaudRate = 2;

  // Message types of functions A-D; bits 0-3 of slot [1] are not read.
  for (const CapcodeSlot& slot : kShownSlots)
    for (int f = 0; f < 4; ++f) fields.*slot.type[f] = int16_t(d[slot.flags_byte] & (0x10 << f));

  for (const Folder& fd : kFolders) {
    fields.*fd.beep = int16_t(d[fd.beep_byte] & fd.beep_bit);
    fields.*fd.state = int16_t(d[fd.state_byte] & fd.state_bit);
    // Only three bits of each nibble count: 0x9 is a length code 1.
    fields.*fd.length = int16_t((d[fd.length_byte] >> fd.length_shift) & 0x07);
  }

  for (int k = 0; k < layout::kHelloLength; ++k) fields.po[k] = d[layout::hello_byte(k)];
  for (int n = 1; n <= layout::kFolderCount; ++n) {
    int16_t(&title)[10] = fields.*kFolders[n - 1].title;
    for (int k = 0; k < layout::kTitleLength; ++k) title[k] = d[layout::title_byte(n, k)];
  }

  fields.fldtotallength = FolderTotal(fields);
  d[layout::kFolderTotalByte] = fields.fldtotallength;

  image.form = TextForm::kScreen;
}

}  // namespace t726
