#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace t726 {
namespace {

TEST(Cp437, EveryByteIsAPrintableGlyphAndNoTwoShareOne) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << "byte " << b << " would be a control code";
    if (b != 0x00 && b != 0x20) {
      EXPECT_TRUE(seen.insert(u).second) << "byte " << b;
    }
    char a = Cp437ToAscii(uint8_t(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b;
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t unicode;
    char ascii;
  } cases[] = {
      {0x00, U' ', ' '},       {0x01, U'\u263A', '?'}, {0x0D, U'\u266A', '?'}, {0x1B, U'\u2190', '?'},
      {0x41, U'A', 'A'},       {0x7E, U'~', '~'},      {0x7F, U'\u2302', '?'}, {0x80, U'\u00C7', '?'},
      {0xB3, U'\u2502', '|'},  {0xC4, U'\u2500', '-'}, {0xC9, U'\u2554', '+'}, {0xDB, U'\u2588', '#'},
      {0xE1, U'\u00DF', '?'},  {0xFE, U'\u25A0', '?'}, {0xFF, U'\u00A0', ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(Cp437ToAscii(c.byte), c.ascii) << int(c.byte);
  }
}

}  // namespace
}  // namespace t726
