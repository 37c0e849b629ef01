#include <gtest/gtest.h>

#include <string>

#include "editor/capcode.h"
#include "editor_rig.h"
#include "image/image_file.h"
#include "image/layout.h"

namespace t726 {
namespace {

// An editor whose capcode [1] (bytes 16, 19, 18) holds `capcode`.
void EnterWithCapcode1(EditorRig& rig, uint32_t capcode, int high_byte_extra = 0) {
  Image image = DefaultImage();
  image.data[16] = int16_t(capcode & 0xFF);
  image.data[19] = int16_t((capcode >> 8) & 0xFF);
  image.data[18] = int16_t(((capcode >> 16) & 0x1F) | high_byte_extra);
  rig.files.files["medialp.c"] = FormatImage(image, HexCase::kUpper);
  rig.Enter();
}

struct DigitCase {
  uint32_t before;
  int col;      // cursor column in field [1] (10 = millions, 16 = units)
  char digit;
  uint32_t after;
  const char* field;  // the ten cells from column 10: digits and bracketed frame
  int col_after;
  const char* message = "";  // the message row after the digit
};

constexpr const char* kAbove = "Capcode above 2097151 - digit not taken";
constexpr const char* kBelow = "Capcode below 8 - digit not taken";

const DigitCase kDigits[] = {
    {1234567, 10, '3', 1234567, "1234567[7]", 10, kAbove},  // millions 3 and up: always refused
    {234567, 10, '2', 234567, "0234567[7]", 10, kAbove},     // 2234567 is too large
    {97151, 10, '2', 2097151, "2097151[7]", 11},     // 2097151 is the largest
    {1234567, 12, '9', 1294567, "1294567[7]", 13},
    {1234567, 12, '3', 1234567, "1234567[7]", 13},  // the same digit is taken
    {10, 15, '0', 8, "0000008[0]", 16},              // a result below 8 becomes 8
    {9, 16, '0', 9, "0000009[1]", 16, kBelow},       // ... but not on the units digit
    {1234567, 16, '0', 1234560, "1234560[0]", 16},   // units: taken, cursor stays
    {2097150, 16, '9', 2097150, "2097150[6]", 16, kAbove},   // 2097159 is too large
    {3, 16, '1', 8, "0000008[0]", 16},               // a capcode below 8 comes up to 8
    {3, 10, '5', 8, "0000008[0]", 11},
    {8, 10, '9', 8, "0000008[0]", 10, kAbove},       // refused at 8: stays, no move
};

class Digits : public ::testing::TestWithParam<DigitCase> {};

TEST_P(Digits, DigitReplacesTheDigitUnderTheCursorWithinTheLimits) {
  const DigitCase& c = GetParam();
  EditorRig rig;
  EnterWithCapcode1(rig, c.before);
  rig.s.ed.cux = int16_t(c.col);
  rig.Type(std::string(1, c.digit));
  EXPECT_EQ(rig.s.ed.ad1, c.after);
  EXPECT_EQ(rig.At(10, 2, 10), c.field);
  EXPECT_EQ(rig.s.ed.cux, c.col_after);
  EXPECT_EQ(rig.s.ed.item, 1);
  const std::string message = c.message;
  EXPECT_EQ(rig.Text(21, 1, 79), message + std::string(79 - message.size(), ' '));
  EXPECT_EQ(rig.screen.bells(), message.empty() ? 0u : 1u) << "a refusal rings the bell";
  EXPECT_EQ(AddressInput1(uint16_t(rig.s.image.data[16]), uint16_t(rig.s.image.data[18]),
                          uint16_t(rig.s.image.data[19])),
            c.after);
}

INSTANTIATE_TEST_SUITE_P(EditorCapcode, Digits, ::testing::ValuesIn(kDigits));

// The three bytes of each group, as the pager keeps them.
struct GroupBytes {
  int item, low, mid, high;
};
constexpr GroupBytes kGroups[] = {{1, 16, 19, 18}, {22, 64, 67, 66}, {29, 24, 27, 26}, {36, 40, 43, 42}};

TEST(EditorCapcode, EveryGroupStoresIntoItsOwnBytes) {
  EditorRig rig;
  rig.Enter();
  for (const GroupBytes& g : kGroups) {
    rig.Goto(g.item);
    rig.Type("0000015");
    rig.Press(key::kF7);  // 15 -> 16: the frame digit wraps to 0
    EXPECT_EQ(rig.s.image.data[g.low], 0x10) << "item " << g.item;
    EXPECT_EQ(rig.s.image.data[g.mid], 0x00);
    EXPECT_EQ(rig.s.image.data[g.high], 0x00);
    EXPECT_EQ(rig.At(rig.s.ed.cux0, 2, 10), "0000016[0]");
    rig.Type("2");  // units digit: 12
    EXPECT_EQ(rig.s.image.data[g.low], 12);
  }
  // The other groups' bytes are theirs alone: [2] and [3] are untouched.
  for (int b : {32, 34, 35, 48, 50, 51}) EXPECT_EQ(rig.s.image.data[b], DefaultImage().data[b]) << b;
  EXPECT_EQ(rig.s.ed.ad1, 12u);
  EXPECT_EQ(rig.s.ed.ad6, 12u);
}

TEST(EditorCapcode, StrayHighBitsGoWithTheFirstChange) {
  EditorRig rig;
  EnterWithCapcode1(rig, 0x1FFFFF, 0xE0);  // byte 18 = 0xFF
  EXPECT_EQ(rig.s.ed.ad1, 2097151u);
  EXPECT_EQ(rig.At(10, 2, 10), "2097151[7]");
  rig.Press(key::kF6);
  EXPECT_EQ(rig.s.ed.ad1, 2097150u);
  EXPECT_EQ(rig.s.image.data[18], 0x1F);
}

TEST(EditorCapcode, StepKeysStopAtTheirLimits) {
  EditorRig rig;
  EnterWithCapcode1(rig, 8);
  rig.Press(key::kF6);
  EXPECT_EQ(rig.s.ed.ad1, 8u);
  EXPECT_EQ(rig.At(10, 2, 10), "0000008[0]");
  rig.Press(key::kF7);
  EXPECT_EQ(rig.s.ed.ad1, 9u);
  EXPECT_EQ(rig.At(10, 2, 10), "0000009[1]");

  EditorRig top;
  EnterWithCapcode1(top, 2097151);
  top.Press(key::kF7);
  EXPECT_EQ(top.s.ed.ad1, 2097151u);
  top.Press(key::kF6);
  EXPECT_EQ(top.s.ed.ad1, 2097150u);
  EXPECT_EQ(top.At(10, 2, 10), "2097150[6]");
}

// A capcode below 8 can only come from a file or a pager; stepping it up
// goes to the lowest the editor offers instead of another invalid one.
TEST(EditorCapcode, StepUpFromBelowEightGoesToEight) {
  EditorRig rig;
  EnterWithCapcode1(rig, 3);
  EXPECT_EQ(rig.At(10, 2, 10), "0000003[3]");
  rig.Press(key::kF6);
  EXPECT_EQ(rig.s.ed.ad1, 3u) << "F6 does nothing at or below 8";
  rig.Press(key::kF7);
  EXPECT_EQ(rig.s.ed.ad1, 8u);
  EXPECT_EQ(rig.At(10, 2, 10), "0000008[0]");
  EXPECT_EQ(rig.s.image.data[16], 8);
}

TEST(EditorCapcode, StepKeysRedrawTheFieldAndKeepTheCursor) {
  EditorRig rig;
  rig.Enter();
  rig.Goto(29);
  rig.s.ed.cux = 54;  // fifth digit of [5]
  rig.Press(key::kF6);
  EXPECT_EQ(rig.s.ed.ad5, 1234568u);
  EXPECT_EQ(rig.At(50, 2, 10), "1234568[0]");
  EXPECT_EQ(rig.s.ed.cux, 54);
  EXPECT_EQ(rig.s.ed.cuy, 2);
  EXPECT_EQ(rig.s.ed.item, 29);
  EXPECT_EQ(rig.screen.cell(50, 3).fg(), kWhite);
}

TEST(EditorCapcode, StepKeysAwayFromACapcodeChangeNothing) {
  EditorRig rig;
  rig.Enter();
  rig.Goto(4);
  rig.Press(key::kF6);
  rig.Press(key::kF7);
  EXPECT_EQ(rig.s.ed.ad1, 1234567u);
  EXPECT_EQ(rig.s.ed.cux, 10);
  EXPECT_EQ(rig.s.ed.cuy, 5);
  rig.Press(key::kPgDn);
  rig.Press(key::kF6);
  rig.Press(key::kF7);
  EXPECT_EQ(rig.s.ed.item, 101);
  EXPECT_EQ(rig.s.ed.cux, 20);
  EXPECT_EQ(rig.s.image.data[16], 0x87);
  EXPECT_EQ(rig.s.image.data[24], 0x89);
}

TEST(EditorCapcode, OtherModesHaveNoStepUpSaveOrLoad) {
  EditorRig rig;
  rig.Enter(4);
  rig.Press(key::kF7);
  EXPECT_EQ(rig.s.ed.ad1, 1234567u);
  rig.Press(key::kF3);
  EXPECT_FALSE(rig.files.exists("medialp1.c"));
  rig.Press(key::kF6);
  EXPECT_EQ(rig.s.ed.ad1, 1234566u) << "F6 is there in every mode";
}

TEST(EditorCapcode, LettersNeverStepACapcode) {
  EditorRig rig;
  rig.Enter();
  rig.s.ed.cux = 16;
  rig.Type("A");
  EXPECT_EQ(rig.s.ed.ad1, 1234567u);
  EXPECT_EQ(rig.s.image.data[16], 0x87);
  EXPECT_EQ(rig.At(10, 2, 10), "1234567[7]");
}

}  // namespace
}  // namespace t726
