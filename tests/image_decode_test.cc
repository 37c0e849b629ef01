/*
 * Pins down what Decode does to a 256-byte image: it fills a Fields, forces certain bytes and bits
 * to constants, recomputes the folder total and turns the text from the pager's codes into screen
 * characters. ScreenToPager is the way back for the text. The image's form records which of the
 * two its text is in: Decode leaves it at kScreen and ScreenToPager at kPager, and decoding again
 * changes nothing. The tests edit or build an image, run these conversions, and compare fields or
 * bytes.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "image/country.h"
#include "image/decode.h"
#include "image/default_image.h"
#include "image/layout.h"

namespace t726 {
namespace {

TEST(ImageDecode, DefaultImageMeaning) {
  Image image = DefaultImage();
  Fields f;
  Decode(image, f);
  struct Case {
    const char* name;
    int16_t Fields::*field;
    int16_t want;
  };
  const Case cases[] = {
      {"BaudRate 1200", &Fields::BaudRate, 3},       {"hold 10 SEC.", &Fields::lcdholdtime, 0x04},
      {"tone A 1", &Fields::tonea, 0x00},            {"tone B 2", &Fields::toneb, 0x40},
      {"tone C 3", &Fields::tonec, 0x20},            {"tone D 4", &Fields::toned, 0xC0},
      {"OUT OF RANGE", &Fields::anticon, 0x10},      {"range 4 min", &Fields::OutOfRange, 4},
      {"motor active", &Fields::motorstate, 0x40},   {"0-9,ABCDE", &Fields::numericset, 0x80},
      {"NORMAL", &Fields::Pocsag, 1},                {"repeat 1 min", &Fields::repeattime, 0x10},
      {"ALWAYS REPEAT", &Fields::repeatmessage, 0},  {"unread active", &Fields::unreadreminder, 0x04},
      {"ALWAYS ON", &Fields::remindertimeout, 0x08}, {"USER DEFINE", &Fields::melody, 0x10},
      {"low bat active", &Fields::lowbatalert, 0x20}, {"16 SEC", &Fields::alerttime, 0x40},
      {"MM/DD/YY", &Fields::dateformat, 0},          {"ENGLISH (USA)", &Fields::country, 0},
      {"GAME enabled", &Fields::gamebit, 0x80},      {"contrast 20", &Fields::contrast, 20},
      {"total 60", &Fields::fldtotallength, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(f.*c.field, c.want) << c.name;

  // Zero in a type field stands for ALPHA, so every type of every shown slot must decode to zero.
  for (const CapcodeSlot& slot : kShownSlots)
    for (FieldPtr type : slot.type) EXPECT_EQ(f.*type, 0) << slot.label << " ALPHA";
  const char kTitleChars[] = "123456789ABC";
  // Folder n's title is its own character ten times, so a title taken from the wrong folder shows
  // at once. Twelve lengths of 5 give the total of 60.
  for (int n = 0; n < 12; ++n) {
    const Folder& fd = kFolders[n];
    EXPECT_EQ(f.*fd.state, fd.state_bit) << fd.label;
    EXPECT_EQ(f.*fd.beep, fd.beep_bit) << fd.label;
    EXPECT_EQ(f.*fd.length, 5) << fd.label;
    for (int k = 0; k < 10; ++k) EXPECT_EQ((f.*fd.title)[k], kTitleChars[n]) << fd.label << k;
  }
  EXPECT_EQ(std::string(f.po, f.po + 14), "WELCOME TO KVO");
  // Bytes the pass itself corrects: in byte 3, 0x1D | 0x0E is 0x1F, and byte 7 goes from 0x10 to
  // its constant.
  EXPECT_EQ(image.data[3], 0x1F);
  EXPECT_EQ(image.data[7], 0x11);
  EXPECT_EQ(image.data[61], 60);
  EXPECT_EQ(image.form, TextForm::kScreen);
}

// Every value a pass must leave behind, whatever was loaded.
const std::map<int, int> kFixed = {
    {6, 0xFF},   {7, 0x11},   {8, 0xFF},   {9, 0xFF},   {10, 0xFF},  {11, 0xFF},  {12, 0xFF},
    {15, 0xFF},  {17, 0xF6},  {21, 0x7F},  {25, 0xF6},  {29, 0xFF},  {31, 0xFF},  {33, 0xF6},
    {36, 0x0F},  {37, 0x7E},  {38, 0xFF},  {39, 0xFA},  {41, 0xF6},  {45, 0xFF},  {47, 0xFF},
    {49, 0xF6},  {52, 0x0F},  {53, 0x7E},  {54, 0xFC},  {63, 0xFF},  {65, 0xF6},  {69, 0xFF},
    {70, 0xFF},  {71, 0xFF},  {72, 0xFF},  {73, 0xFF},  {74, 0xFF},  {75, 0xFF},  {76, 0xFF},
    {77, 0xFF},  {79, 0xFF},  {81, 0xFD},  {94, 0xFF},  {96, 0xEF},  {97, 0xFF},  {108, 0xFF},
    {109, 0xFF}, {110, 0xFF}, {111, 0xFF}, {124, 0xFF}, {125, 0xFF}, {126, 0xFF}, {127, 0xFF},
    {250, 0xFF}, {251, 0xFF}, {252, 0xFF}, {253, 0xFF}, {254, 0xFF}, {255, 0xFF},
};

// Text is left out of the byte comparison because decoding may translate it. Twelve titles of ten
// characters take 128-247; the hello message takes 80-95 without 81 and 94, which hold constants.
bool IsText(int i) { return (i >= 128 && i <= 247) || (i >= 80 && i <= 95 && i != 81 && i != 94); }

// A small pseudo-random generator. Unsigned arithmetic wraps, so a seed gives the same bytes on
// every run and a failure can be repeated. Bits 16-23 are used, as the lowest bits of such a
// generator repeat quickly.
Image Scrambled(uint32_t seed) {
  Image image;
  for (int i = 0; i < 256; ++i) {
    seed = seed * 1103515245u + 12345u;
    image.data[i] = int16_t((seed >> 16) & 0xFF);
  }
  return image;
}

TEST(ImageDecode, FixesConstantsAndLeavesEveryOtherByteAlone) {
  for (uint32_t seed : {1u, 2u, 3u, 77u, 1234u}) {
    // -1 keeps the scrambled bytes; the other two replace them with a zeroed or an erased image.
    for (int16_t fill : std::initializer_list<int16_t>{-1, 0x00, 0xFF}) {
      Image image = Scrambled(seed);
      if (fill >= 0) image.data.fill(fill);
      const Image before = image;
      Fields f;
      Decode(image, f);
      for (int i = 0; i < 256; ++i) {
        const int b = before.data[i], a = image.data[i];
        if (kFixed.count(i)) {
          EXPECT_EQ(a, kFixed.at(i)) << "byte " << i;
        } else if (i == 1) {
          // The low nibble is forced to 7 and the high one kept: 0x5A would become 0x57.
          EXPECT_EQ(a, (b & 0xF0) | 0x07);
        } else if (i == 3) {
          EXPECT_EQ(a, b | 0x0E);
        } else if (i == 4) {
          EXPECT_EQ(a, (b & 0xFC) | 0x03);
        } else if (i == 22) {
          // The lowest two bits are forced to binary 10 and the rest kept: 0x7D becomes 0x7E.
          EXPECT_EQ(a, (b & 0xFC) | 0x02);
        } else if (i == 61) {
          EXPECT_EQ(a, f.fldtotallength);
        } else if (!IsText(i)) {
          EXPECT_EQ(a, b) << "byte " << i << " seed " << seed;
        }
      }
    }
  }
}

struct Edit {
  int byte;
  int16_t value;
};

TEST(ImageDecode, FieldEdgeCases) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    int16_t Fields::*field;
    int16_t want;
    int byte;        // a byte to check after the pass (-1: none)
    int16_t byte_want;
  };
  // Field and byte can differ: baud code 1 is reported as 2 while the byte keeps 1. A folder
  // length uses three bits of its nibble, so 0x9 counts 1, and byte 55 at 0x99 gives 10 * 5 + 1 +
  // 1 = 52. A nibble of 0xF counts 7, giving 60 - 5 + 7 = 62.
  const Case cases[] = {
      {"baud code 1 shows 512, byte keeps 1", {{0, 0x01}}, &Fields::BaudRate, 2, 0, 0x01},
      {"baud code 0 is 2400", {{0, 0x00}}, &Fields::BaudRate, 0, 0, 0x00},
      {"country 0x81 shows UK", {{5, 0x81}}, &Fields::country, 1, 5, 0x81},
      {"country 0x83 shows SPANISH", {{5, 0x83}}, &Fields::country, 3, 5, 0x83},
      {"country 7 kept in the byte", {{5, 0x07}}, &Fields::country, 7, 5, 0x07},
      {"nibble 0x9 counts 1", {{55, 0x99}}, &Fields::fld1length, 1, 61, 52},
      {"high nibble 0xF counts 7", {{60, 0xF5}}, &Fields::fldclength, 7, 61, 62},
      {"slot [1] flag bits 0-3 ignored", {{20, 0x1F}}, &Fields::addr1abit, 0x10, 20, 0x1F},
      {"slot [1] D NUMERIC", {{20, 0x80}}, &Fields::addr1dbit, 0x80, -1, 0},
      {"slot [6] C NUMERIC", {{44, 0x4F}}, &Fields::addr6cbit, 0x40, -1, 0},
      {"folder C beep off", {{44, 0x07}}, &Fields::fdcbeep, 0, -1, 0},
      {"folder 12 disabled", {{249, 0xF7}}, &Fields::fdcstate, 0, 61, 55},
      {"byte 249 bits 4-7 carried", {{249, 0xAF}}, &Fields::fd9state, 1, 249, 0xAF},
      {"contrast 5 bits", {{23, 0xFF}}, &Fields::contrast, 31, 23, 0xFF},
      {"GAME off, bias fixed", {{22, 0x7D}}, &Fields::gamebit, 0, 22, 0x7E},
      {"anticon 0x20 read as is", {{2, 0x20}}, &Fields::anticon, 0x20, 2, 0x20},
  };
  for (const Case& c : cases) {
    Image image = DefaultImage();
    for (const Edit& e : c.edits) image.data[e.byte] = e.value;
    Fields f;
    Decode(image, f);
    EXPECT_EQ(f.*c.field, c.want) << c.name;
    if (c.byte >= 0) {
      EXPECT_EQ(image.data[c.byte], c.byte_want) << c.name;
    }
  }
}

TEST(ImageDecode, CapcodeHighBitsStayAndDoNotLeak) {
  Image image = DefaultImage();
  image.data[16] = 0xFF;
  image.data[18] = 0xFF;
  image.data[19] = 0xFF;
  Fields f;
  Decode(image, f);
  EXPECT_EQ(image.data[18], 0xFF);
  // Three 0xFF bytes hold 24 bits but the address has 21, so the result must be 2^21 - 1 =
  // 2097151. The three spare bits must not reach the number.
  EXPECT_EQ(AddressInput1(image.data[16], image.data[18], image.data[19]), 2097151u);
}

// Six bytes hold two lengths each. The bits of byte 248 switch folders 1-8 and the low four bits
// of byte 249 folders 9-12; a disabled folder adds nothing. Lengths of 0x55 with 0xFD drop folder
// 2, so 11 * 5 = 55, and 0x99 with every bit set gives 12 * 1 = 12.
TEST(ImageDecode, FolderTotals) {
  struct Case {
    int16_t lengths;   // every length byte 55-60
    int16_t enable248, enable249;
    int16_t total;
  };
  const Case cases[] = {
      {0x55, 0xFF, 0x0F, 60},
      {0x55, 0xFD, 0x0F, 55},  // folder 2 off
      {0x77, 0xFF, 0x0F, 84},
      {0x77, 0x00, 0x00, 0},
      {0x99, 0xFF, 0xFF, 12},
  };
  for (const Case& c : cases) {
    Image image = DefaultImage();
    for (int b = 55; b <= 60; ++b) image.data[b] = c.lengths;
    image.data[248] = c.enable248;
    image.data[249] = c.enable249;
    Fields f;
    Decode(image, f);
    EXPECT_EQ(f.fldtotallength, c.total);
    EXPECT_EQ(image.data[61], c.total);
  }
}

TEST(ImageDecode, ErasedTextIsSpacesForEveryCountry) {
  for (int16_t country : std::initializer_list<int16_t>{0, 1, 2, 3, 4, 5, 6, 7, 0x81}) {
    Image image = DefaultImage();
    image.data[5] = country;
    for (int i = 128; i <= 137; ++i) image.data[i] = 0xFF;
    // hello_byte gives the image position of a hello character; a plain 80 + k would be wrong, as
    // byte 81 holds a constant in the middle of the message.
    for (int k = 0; k < 14; ++k) image.data[layout::hello_byte(k)] = 0xFF;
    Fields f;
    Decode(image, f);
    EXPECT_EQ(std::string(f.fd1, f.fd1 + 10), std::string(10, ' ')) << country;
    EXPECT_EQ(std::string(f.po, f.po + 14), std::string(14, ' ')) << country;
    ScreenToPager(image);
    // The erased 0xFF does not return: it was decoded to a space, and that is written as 0x20.
    for (int i = 128; i <= 137; ++i) EXPECT_EQ(image.data[i], 0x20) << country;
  }
}

TEST(ImageDecode, NationalCharacters) {
  struct Case {
    int16_t country;
    int byte;        // image byte the pager code sits in
    int16_t pager;
    int16_t screen;
  };
  // Only the exact country byte selects a translation, so 0x81 shows as UK in the fields yet
  // leaves 0xA0 alone. RUSSIAN uses different codes in titles and in the hello message: 0x95
  // becomes 0x75 in one, 0x05 becomes 0x66 in the other.
  const Case cases[] = {
      {4, 128, 0xA6, 0x40},  // FRENCH commercial at
      {4, 129, 0xB9, 0x5B},  // FRENCH left bracket
      {1, 130, 0xA0, 0x23},  // UK pound/number sign
      {3, 131, 0xC5, 0x5C},  // SPANISH
      {5, 132, 0xBE, 0x7E},  // GERMAN
      {6, 133, 0xB8, 0x60},  // ITALIAN
      {0x81, 134, 0xA0, 0xA0},  // whole byte compared: no translation
      {0x83, 135, 0xAE, 0xAE},
      {0, 136, 0xA6, 0xA6},
      {2, 137, 0x95, 0x75},                    // RUSSIAN title
      {2, layout::hello_byte(0), 0x05, 0x66},  // RUSSIAN hello message: 'f'
      {4, layout::hello_byte(1), 0xA6, 0xA6},  // only RUSSIAN touches the hello message
  };
  for (const Case& c : cases) {
    Image image = DefaultImage();
    image.data[5] = c.country;
    image.data[c.byte] = c.pager;
    Fields f;
    Decode(image, f);
    EXPECT_EQ(image.data[c.byte], c.screen) << "country " << c.country << " byte " << c.byte;
    ScreenToPager(image);
    EXPECT_EQ(image.data[c.byte], c.pager) << "country " << c.country << " byte " << c.byte;
    EXPECT_EQ(image.form, TextForm::kPager);
  }
}

// Here hello 0x63 - 0x61 gives 0x02, and title 0x61 + 0x20 gives 0x81. The same step on 0xE5 would
// give 0x105, which an int16_t holds but a pager byte cannot, so that value has to pass unchanged.
TEST(ImageDecode, RussianWriteSide) {
  Image image = DefaultImage();
  image.data[5] = 2;
  Fields f;
  Decode(image, f);
  image.data[layout::hello_byte(3)] = 0x63;
  image.data[128] = 0x61;
  image.data[129] = 0xE5;  // cannot come from a pass; must stay a byte
  ScreenToPager(image);
  EXPECT_EQ(image.data[layout::hello_byte(3)], 0x02);
  EXPECT_EQ(image.data[128], 0x81);
  EXPECT_EQ(image.data[129], 0xE5);
}

// Puts `b` in every text position.
Image TextImage(int16_t country, int16_t b, TextForm form) {
  Image image = DefaultImage();
  image.data[5] = country;
  for (int i = 128; i <= 247; ++i) image.data[i] = b;
  for (int k = 0; k < 14; ++k) image.data[layout::hello_byte(k)] = b;
  // Tells the conversions whether b is a pager code or a screen character; the bytes alone cannot
  // show it.
  image.form = form;
  return image;
}

// 0x81-0x83 differ from 1-3 only in the top bit, and 0xFF is what an erased chip holds.
const int16_t kCountries[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x81, 0x82, 0x83, 0xFF};

// Runs thirteen countries times 256 codes. The first pass may translate; the five after it must
// recognise text that is already in screen form and not translate it twice.
TEST(ImageDecode, RepeatedPassesChangeNothing) {
  for (int16_t country : kCountries) {
    for (int b = 0; b < 256; ++b) {
      Image image = TextImage(country, int16_t(b), TextForm::kPager);
      Fields f;
      Decode(image, f);
      const Image once = image;
      for (int pass = 0; pass < 5; ++pass) Decode(image, f);
      ASSERT_EQ(image.data, once.data) << "country " << country << " pager byte " << b;
    }
  }
}

// Screen form -> pager form -> screen form gives back every byte the editor
// can hold: what it lets the user type and what a pass makes of any pager byte.
TEST(ImageDecode, WriteThenDecodeGivesBackEveryScreenByte) {
  for (int16_t country : kCountries) {
    // Two sets, because RUSSIAN maps titles and the hello message differently, so the characters
    // they can hold differ as well.
    std::set<int16_t> titles, hello;
    for (int b = 0x20; b <= 0x7F; ++b) titles.insert(int16_t(b)), hello.insert(int16_t(b));
    for (int p = 0; p < 256; ++p) {
      Image image = TextImage(country, int16_t(p), TextForm::kPager);
      Fields f;
      Decode(image, f);
      titles.insert(image.data[128]);
      hello.insert(image.data[80]);
    }
    for (int16_t b : titles) {
      Image image = TextImage(country, b, TextForm::kScreen);
      ScreenToPager(image);
      // Elements are int16_t, so a conversion that overran a byte would be stored as it is, not
      // wrapped.
      for (int i = 128; i <= 247; ++i) ASSERT_TRUE(image.data[i] >= 0 && image.data[i] <= 0xFF);
      Fields f;
      Decode(image, f);
      EXPECT_EQ(image.data[200], b) << "country " << country << " title byte " << b;
      EXPECT_EQ(f.fd1[0], b);
    }
    for (int16_t b : hello) {
      Image image = TextImage(country, b, TextForm::kScreen);
      ScreenToPager(image);
      EXPECT_TRUE(image.data[80] >= 0 && image.data[80] <= 0xFF);
      Fields f;
      Decode(image, f);
      EXPECT_EQ(image.data[80], b) << "country " << country << " hello byte " << b;
    }
  }
}

// A read followed by a write stores the pager's own codes again: national
// characters in the titles, and for RUSSIAN the whole 0x00-0x1F hello range.
TEST(ImageDecode, ReadThenWriteKeepsPagerCodes) {
  for (int16_t country : kCountries) {
    // Stops at 0xFE because 0xFF decodes to a space and would be written back as 0x20.
    for (int p = 0x80; p <= 0xFE; ++p) {
      Image image = TextImage(country, int16_t(p), TextForm::kPager);
      Fields f;
      Decode(image, f);
      ScreenToPager(image);
      EXPECT_EQ(image.data[150], p) << "country " << country << " title code " << p;
    }
  }
  for (int p = 0x00; p <= 0x1F; ++p) {
    Image image = TextImage(2, int16_t(p), TextForm::kPager);
    Fields f;
    Decode(image, f);
    ScreenToPager(image);
    EXPECT_EQ(image.data[layout::hello_byte(13)], p) << "hello code " << p;
  }
}

}  // namespace
}  // namespace t726
