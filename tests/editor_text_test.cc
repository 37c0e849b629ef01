#include <gtest/gtest.h>

#include <string>

#include "editor_rig.h"

namespace t726 {
namespace {

TEST(EditorText, TitleCharactersGoToTheExchangedBytes) {
  EditorRig rig;
  rig.Enter();
  rig.Goto(43);  // FD1, column 10 of row 11
  rig.Type("AB");
  EXPECT_EQ(rig.s.image.data[129], 0x41);
  EXPECT_EQ(rig.s.image.data[128], 0x42);
  EXPECT_EQ(rig.s.ed.cux, 12);
  EXPECT_EQ(rig.At(10, 11, 10), "AB11111111");
  EXPECT_EQ(rig.screen.cell(10, 12).fg(), kWhite);
  EXPECT_EQ(rig.s.fields.fd1[0], 'A');
  EXPECT_EQ(rig.s.fields.fd1[1], 'B');

  rig.Goto(72);  // FDC
  rig.s.ed.cux = 59;
  rig.Type("z");
  EXPECT_EQ(rig.s.image.data[246], 'z') << "lowercase is kept";
  EXPECT_EQ(rig.s.image.data[247], 'C');
  EXPECT_EQ(rig.s.ed.cux, 59);
}

TEST(EditorText, HelloMessagePositionsAndTheirBytes) {
  struct {
    int col, byte;
  } const cases[] = {{20, 80}, {21, 83}, {22, 82}, {32, 92}, {33, 95}};
  for (const auto& c : cases) {
    EditorRig rig;
    rig.Enter();
    rig.Press(key::kPgDn);
    rig.Goto(112);
    rig.s.ed.cux = int16_t(c.col);
    rig.Type("#");
    EXPECT_EQ(rig.s.image.data[c.byte], '#') << "column " << c.col;
    EXPECT_EQ(rig.At(c.col, 13, 1), "#");
    EXPECT_EQ(rig.s.image.data[81], 0xFD) << "not text";
    EXPECT_EQ(rig.s.image.data[94], 0xFF) << "not text";
  }
}

TEST(EditorText, TheLastPositionTakesEveryFurtherCharacter) {
  EditorRig rig;
  rig.Enter();
  rig.Goto(67);  // FD7, columns 50-59
  rig.Type("ABCDEFGHIJK");
  EXPECT_EQ(rig.At(50, 11, 10), "ABCDEFGHIK");
  EXPECT_EQ(rig.s.ed.cux, 59);
  EXPECT_EQ(std::string(rig.s.fields.fd7, rig.s.fields.fd7 + 10), "ABCDEFGHIK");
  // Bytes 188-197, the two characters of each word exchanged.
  const std::string bytes(rig.s.image.data.begin() + 188, rig.s.image.data.begin() + 198);
  EXPECT_EQ(bytes, "BADCFEHGKI");
}

TEST(EditorText, TheCursorReachesTheLastHelloPosition) {
  EditorRig rig;
  rig.Enter();
  rig.Press(key::kPgDn);
  rig.Goto(112);  // HELLO MESSAGE, columns 20-33
  rig.Type("ABCDEFGHIJKLM");
  EXPECT_EQ(rig.s.ed.cux, 33) << "thirteen characters on, the cursor is on the fourteenth position";
  rig.Type("NO");
  EXPECT_EQ(rig.At(20, 13, 14), "ABCDEFGHIJKLMO");
  EXPECT_EQ(rig.s.ed.cux, 33);
  EXPECT_EQ(rig.s.image.data[95], 'O') << "the last position's byte";
  EXPECT_EQ(rig.s.ed.item, 112);
}

TEST(EditorText, SpaceAndDigitsAreCharactersInAText) {
  EditorRig rig;
  rig.Enter();
  rig.Goto(44);  // FD2
  rig.Type(" 7");
  EXPECT_EQ(rig.s.image.data[139], ' ');
  EXPECT_EQ(rig.s.image.data[138], '7');
  EXPECT_EQ(rig.s.ed.cux, 12);
  EXPECT_EQ(rig.s.ed.ad1, 1234567u) << "a digit in a title is no capcode digit";
  EXPECT_EQ(rig.s.fields.fd2state, 2) << "the space bar steps no setting here";
}

TEST(EditorText, KeysThatAreNoCharactersNeverChangeATitle) {
  EditorRig rig;
  rig.Enter();
  rig.Goto(45);
  rig.Press(key::kF5);  // settles the record checksums
  const Image before = rig.s.image;
  // Backspace, Tab, Enter, other control codes, bytes of 128 and more (a
  // two-byte UTF-8 character among them).
  rig.keys.bytes({8, 9, 13, 1, 31, 200, 0xC3, 0xA9});
  rig.Run();
  for (int k : {key::kHome, key::kEnd, key::kIns, key::kDel, key::kF10, int('1'), int('x')}) rig.Press(k);
  EXPECT_EQ(rig.s.image.data, before.data);
  EXPECT_EQ(rig.At(10, 13, 10), "3333333333");
  EXPECT_EQ(rig.s.ed.cux, 10);
}

}  // namespace
}  // namespace t726
