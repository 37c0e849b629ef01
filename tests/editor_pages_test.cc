/*
 * Compares drawn pages with the expected text and colours, then checks how unusual image contents
 * are shown. A test that needs its own image edits a copy of the default one and stores it as text
 * in the rig's "medialp.c" before entering the editor, because the editor reads that file on
 * entry. Results are read from three places: the screen, the decoded variables, and the image
 * bytes, which may differ from the variables after decoding.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/pages.h"
#include "image/image_file.h"
#include "image/layout.h"
#include "editor_rig.h"

namespace t726 {
namespace {

// Screen rows are 80 cells wide, so shorter literals are filled with spaces and "" stands for a
// blank row. A literal longer than 80 would be cut to that width.
std::string Pad(std::string s) {
  s.resize(80, ' ');
  return s;
}

// Taking the array by reference fixes its length at 25. Screen rows count from 1 and the array
// from 0, hence `r - 1`; EXPECT lets one run report each differing row.
void ExpectRows(const Screen& screen, const char* const (&rows)[25]) {
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.row_text(r), Pad(rows[r - 1])) << "screen row " << r;
}

TEST(EditorPages, Page1OfTheDefaultImage) {
  EditorRig rig;
  rig.Enter();
  const char* const rows[25] = {
      "Page 1 of 2                  KVO  T726C  PROGRAMMER                   VER. 2.01",
      "CAPCODE:    [1]               [4]                   [5]               [6]    ",
      "ADDRESS: 1234567[7]        1234568[0]            1234569[1]        1234570[2]",
      "MESSAGE: PRIVATE           PUBLIC                PUBLIC            PUBLIC    ",
      "ACTIVE : ENABLE            ENABLE                ENABLE            ENABLE    ",
      "TONE A : ALPHA             ALPHA                 ALPHA             ALPHA     ",
      "TONE B : ALPHA             ALPHA                 ALPHA             ALPHA     ",
      "TONE C : ALPHA             ALPHA                 ALPHA             ALPHA     ",
      "TONE D : ALPHA             ALPHA                 ALPHA             ALPHA     ",
      "",
      "  PUB       TITLE   STATE  BEEP LENGTH|   PUB       TITLE   STATE  BEEP LENGTH|",
      "FD1[4A]: 1111111111  ON    ON   500   | FD7[5C]: 7777777777  ON    ON   500   |",
      "FD2[4B]: 2222222222  ON    ON   500   | FD8[5D]: 8888888888  ON    ON   500   |",
      "FD3[4C]: 3333333333  ON    ON   500   | FD9[6A]: 9999999999  ON    ON   500   |",
      "FD4[4D]: 4444444444  ON    ON   500   | FDA[6B]: AAAAAAAAAA  ON    ON   500   |",
      "FD5[5A]: 5555555555  ON    ON   500   | FDB[6C]: BBBBBBBBBB  ON    ON   500   |",
      "FD6[5B]: 6666666666  ON    ON   500   | FDC[6D]: CCCCCCCCCC  ON    ON   500   |",
      "",
      "",
      "",
      "",
      "",
      "",
      "F1:Write EEPROM  F2:Read EEPROM  F3:Save File  F4:Load File  PgUp/Dn:Change Page",
      "F6:Address -1    F7:Address +1   SPACEBAR :change selection  Esc:QUIT",
  };
  ExpectRows(rig.screen, rows);
  // The decoded numbers behind the first and last addresses on screen row 3, which shows that the
  // variables and the drawing agree.
  EXPECT_EQ(rig.s.ed.ad1, 1234567u);
  EXPECT_EQ(rig.s.ed.ad6, 1234570u);

  // `cell` takes the column first and then the screen row, both from 1, unlike `At`, which takes
  // window rows.
  const Cell title = rig.screen.cell(40, 1);
  EXPECT_EQ(title.fg(), kWhite);
  EXPECT_EQ(title.bg(), kBlue);
  EXPECT_EQ(rig.screen.cell(40, 2).bg(), kLightGrey) << "the bar is screen row 1 only";
  const Cell label = rig.screen.cell(1, 3);  // "ADDRESS"
  EXPECT_EQ(label.fg(), kYellow);
  EXPECT_EQ(label.bg(), kLightGrey);
  EXPECT_EQ(rig.screen.cell(17, 3).fg(), kWhite) << "the bracket is drawn with the capcode";
  EXPECT_EQ(rig.screen.cell(10, 3).fg(), kWhite);  // typed: capcode
  EXPECT_EQ(rig.screen.cell(10, 12).fg(), kWhite);  // typed: title
  EXPECT_EQ(rig.screen.cell(10, 5).fg(), kBlack);   // fixed: ENABLE
  EXPECT_EQ(rig.screen.cell(28, 4).fg(), kBlack);   // fixed: PUBLIC
  EXPECT_EQ(rig.screen.cell(10, 6).fg(), kLightBlue);  // stepped: ALPHA
  EXPECT_EQ(rig.screen.cell(73, 17).fg(), kLightBlue);  // stepped: length
  // Column 39 holds the bar that closes the left half of the folder table.
  EXPECT_EQ(rig.screen.cell(39, 12).fg(), kYellow);
}

// Screen rows 12 to 17 carry folders on page 1, while rows 15 to 17 are blank here, so text left
// over from the first page would fail the comparison.
TEST(EditorPages, Page2OfTheDefaultImage) {
  EditorRig rig;
  rig.Enter();
  rig.Press(key::kPgDn);
  const char* const rows[25] = {
      "Page 2 of 2                  KVO  T726C  PROGRAMMER                   VER. 2.01",
      "",
      "BAUD RATE        : 1200                 POCSAG POLARITY : NORMAL        ",
      "MELODY           : USER DEFINE          ALERT DURATION  : 16 SEC        ",
      "TONE A           : 1                    TONE B          : 2             ",
      "TONE C           : 3                    TONE D          : 4             ",
      "ANTANNA ICON     : OUT OF RANGE         ANT. RANGE TIME : 04 MIN.       ",
      "REPEAT MESSAGE   : ALWAYS REPEAT        REPEAT TIME     : 1 MIN.        ",
      "UNREAD REMINDER  : ACTIVE               REMINDER TIMEOUT: ALWAYS ON     ",
      "LOW BATTERY ALERT: ACTIVE               MOTOR VIBRATION : ACTIVE        ",
      "NUMERIC CHAR SET : 0-9,ABCDE'SP'        DATE FORMAT     : MM/DD/YY      ",
      "LCD HOLD TIME    : 10 SEC.              LCD CONTRAST    : 20            ",
      "COUNTRY          : ENGLISH  (USA)       GAME            : ENABLE        ",
      "HELLO MESSAGE    : WELCOME TO KVO                                       ",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "F1:Write EEPROM  F2:Read EEPROM  F3:Save File  F4:Load File  PgUp/Dn:Change Page",
      "F6:Address -1    F7:Address +1   SPACEBAR :change selection  Esc:QUIT",
  };
  ExpectRows(rig.screen, rows);
  EXPECT_EQ(rig.screen.cell(20, 3).fg(), kLightBlue);  // stepped: 1200
  EXPECT_EQ(rig.screen.cell(59, 12).fg(), kLightBlue);  // stepped: contrast
  EXPECT_EQ(rig.screen.cell(20, 14).fg(), kWhite);     // typed: hello message
  EXPECT_EQ(rig.screen.cell(41, 3).fg(), kYellow);     // label of the right column
}

// Values the decode pass leaves off their cycle are shown on it, and the
// variables follow; the image keeps its bytes.
TEST(EditorPages, OffCycleValuesAreDrawnOnTheirCycle) {
  EditorRig rig;
  Image image = DefaultImage();
  image.data[0] = 0x45;  // baud code 1
  image.data[2] = 0x20;  // antenna icon 0x20, range time 0
  image.data[3] = 0x0F;  // repeat time 0
  image.data[5] = 0x07;  // country 7
  image.data[55] = 0x60;  // FD1 length 0, FD2 length 6
  image.data[56] = 0x07;  // FD3 length 7
  // The changed image has to be in the fake file before Enter, which replaces the default text the
  // rig put there.
  rig.files.files["medialp.c"] = FormatImage(image, HexCase::kUpper);
  rig.Enter();
  // Lengths are drawn as the stored number times 100 even outside the 100 to 500 cycle. In 0x60
  // the low half gives FD1 a length of 0 and the high half gives FD2 600.
  EXPECT_EQ(rig.At(33, 11, 3), "  0");
  EXPECT_EQ(rig.At(33, 12, 3), "600");
  EXPECT_EQ(rig.At(33, 13, 3), "700");
  rig.Press(key::kPgDn);
  EXPECT_EQ(rig.At(20, 2, 4), "512 ");
  EXPECT_EQ(rig.At(20, 6, 12), "IN RANGE    ");
  EXPECT_EQ(rig.At(59, 6, 7), "01 MIN.");
  EXPECT_EQ(rig.At(59, 7, 6), "1 MIN.");
  EXPECT_EQ(rig.At(20, 12, 14), "ENGLISH  (USA)");
  // The page draw moved these variables onto their cycles: icon 0x20 became 48, range time 0
  // became 1, repeat time 0 became 16 (1 minute, held shifted left by 4), and country 7 became 0.
  EXPECT_EQ(rig.s.fields.anticon, 48);
  EXPECT_EQ(rig.s.fields.OutOfRange, 1);
  EXPECT_EQ(rig.s.fields.repeattime, 16);
  EXPECT_EQ(rig.s.fields.country, 0);
  // The bytes still hold what was loaded, so looking at a page does not alter the image.
  EXPECT_EQ(rig.s.image.data[0], 0x45);
  EXPECT_EQ(rig.s.image.data[2], 0x20);
  EXPECT_EQ(rig.s.image.data[5], 0x07);
}

TEST(EditorPages, FixedRowsAreForcedWhateverTheStatusBytesHeld) {
  EditorRig rig;
  Image image = DefaultImage();
  // Each starting value lacks what the test later expects under mask 0x81: 0x80 has bit 7 but not
  // bit 0, and 0x00, 0x02 and 0x7E have neither.
  image.data[21] = 0x80;
  image.data[29] = 0x00;
  image.data[45] = 0x02;
  image.data[69] = 0x7E;
  rig.files.files["medialp.c"] = FormatImage(image, HexCase::kUpper);
  rig.Enter();
  EXPECT_EQ(rig.At(1, 3, 77), "MESSAGE: PRIVATE           PUBLIC                PUBLIC            PUBLIC    ");
  EXPECT_EQ(rig.At(1, 4, 77), "ACTIVE : ENABLE            ENABLE                ENABLE            ENABLE    ");
  // Byte 21 belongs to capcode [1], shown as PRIVATE, and ends with bit 7 clear. The other three
  // belong to the PUBLIC capcodes and end with bit 7 set; bit 0 is set in all four.
  EXPECT_EQ(rig.s.image.data[21] & 0x81, 0x01);
  for (int b : {29, 45, 69}) EXPECT_EQ(rig.s.image.data[b] & 0x81, 0x81) << "byte " << b;
}

TEST(EditorPages, CapcodesShowSevenDigitsAndTheirFrame) {
  EditorRig rig;
  Image image = DefaultImage();
  // [1] = 5; [4] = 2097151 with stray bits 5-7 in its high byte.
  image.data[16] = 0x05, image.data[18] = 0x00, image.data[19] = 0x00;
  // Three bytes of 0xFF hold 24 ones, but a capcode has 21 bits, so the result must be 2097151,
  // which is 2 to the power 21 less 1.
  image.data[64] = 0xFF, image.data[66] = 0xFF, image.data[67] = 0xFF;
  rig.files.files["medialp.c"] = FormatImage(image, HexCase::kUpper);
  rig.Enter();
  // The number is filled with zeros to seven digits. The bracket holds the capcode modulo 8: 5
  // gives 5, and 2097151 gives 7.
  EXPECT_EQ(rig.At(10, 2, 10), "0000005[5]");
  EXPECT_EQ(rig.At(28, 2, 10), "2097151[7]");
  EXPECT_EQ(rig.s.ed.ad4, 2097151u);
}

// Control bytes in a title or the hello message come from a pager or a
// file; each is one cell, and the rest of the page stays where it belongs.
TEST(EditorPages, ControlBytesInTextAreOneCellEach) {
  EditorRig rig;
  Image image = DefaultImage();
  // Character positions count from 0, so 2, 3 and 4 replace the third to fifth of the ten
  // characters and leave "11" before them and "11111" after.
  image.data[layout::title_byte(1, 2)] = 0x0A;
  image.data[layout::title_byte(1, 3)] = 0x0D;
  image.data[layout::title_byte(1, 4)] = 0x08;
  image.data[layout::hello_byte(0)] = 0x0D;
  rig.files.files["medialp.c"] = FormatImage(image, HexCase::kUpper);
  rig.Enter();
  // The literal is split after \x08 because a hex escape takes in all hex digits that follow, and
  // the next characters are 1s. The hello message below needs the same split before its E.
  EXPECT_EQ(rig.Text(12, 1, 39), std::string("FD1[4A]: 11\x0A\x0D\x08" "11111  ON    ON   500   |"));
  // A line feed or carriage return acted on by the screen would shift or overwrite text, so the
  // neighbouring row is checked as well.
  EXPECT_EQ(rig.Text(13, 1, 19), "FD2[4B]: 2222222222");
  rig.Press(key::kPgDn);
  EXPECT_EQ(rig.Text(14, 1, 33), "HELLO MESSAGE    : \x0D" "ELCOME TO KVO");
  EXPECT_EQ(rig.Text(24, 1, 15), "F1:Write EEPROM");
}

}  // namespace
}  // namespace t726
