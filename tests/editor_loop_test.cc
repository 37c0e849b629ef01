#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/capcode.h"
#include "editor/message_row.h"
#include "editor_rig.h"
#include "image/checksum.h"
#include "image/image_file.h"
#include "image/layout.h"

namespace t726 {
namespace {

TEST(EditorLoop, EscClearsTheScreenAndEndsWithStatusZero) {
  EditorRig rig;
  // Page 2 is opened first, so the exit is made from a page other than the one the editor starts
  // on.
  rig.keys.press(key::kPgDn);
  rig.keys.type("\x1b");
  rig.keys.type("never read");
  EXPECT_EQ(DataInputC(rig.s, 5), 0);
  EXPECT_FALSE(rig.keys.empty()) << "nothing after Esc is read";
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(rig.screen.row_text(r), std::string(80, ' '));
    EXPECT_EQ(rig.screen.cell(1, r).bg(), kBlack);
  }
  EXPECT_FALSE(rig.files.exists("medialp1.c")) << "nothing is saved on the way out";
}

// Reports a quit request at every read, so the loop meets it before any real key. DataInputC has
// to return this keyboard's exit_status, not the 0 that Esc gives.
class QuittingKeyboard : public Keyboard {
 public:
  int getch() override { return kQuit; }
  int exit_status() const override { return 130; }
};

TEST(EditorLoop, AQuitRequestEndsWithItsStatus) {
  EditorRig rig;
  QuittingKeyboard keyboard;
  // Only the keyboard is replaced. The session shares the rig's screen, so the clearing can be
  // checked there.
  Session s(rig.screen, keyboard, rig.files, rig.clock, rig.link);
  EXPECT_EQ(DataInputC(s, 5), 130);
  EXPECT_EQ(rig.screen.cell(40, 1).bg(), kBlack);

  // The lead byte 0 arrives without its second byte and the queue is then empty. The loop must
  // still end, here with 0.
  rig.keys.bytes({0});  // an extended key cut short
  EXPECT_EQ(DataInputC(rig.s, 5), 0);
}

TEST(EditorLoop, ChecksumsFollowAtTheNextKey) {
  EditorRig rig;
  rig.Enter();
  // Entering decodes the image, which leaves 0x1F in byte 3, but the checksum of that record in
  // byte 14 stays as it was loaded until the first key.
  EXPECT_EQ(rig.s.image.data[3], 0x1F);
  EXPECT_EQ(rig.s.image.data[14], 0xA7) << "the decode pass does not recompute";
  rig.Press(key::kF5);
  EXPECT_EQ(rig.s.image.data[14], 0xAA);
  // The checksums are refreshed before the digit is stored, so byte 30 still matches the old
  // capcode after this key.
  rig.Type("0");  // capcode [1] 1234567 -> 0234567, record 1
  EXPECT_EQ(rig.s.image.data[30], 0x5A) << "this key's edit is covered at the next";
  // The checksum moves by the difference between new and old bytes: 0x5A is 90, the new bytes add
  // 222 and the old ones take away 367. That gives -55, which the mask turns into 0xC9.
  rig.Press(key::kF5);
  // 234567 is 0x039447: bytes 16, 19, 18 go from 87 D6 12 to 47 94 03.
  EXPECT_EQ(rig.s.image.data[30], (0x5A + 0x47 + 0x94 + 0x03 - 0x87 - 0xD6 - 0x12) & 0xFF);
}

TEST(EditorLoop, EveryKeyBlanksTheMessageRowAndWindowRow19) {
  EditorRig rig;
  rig.Enter();
  PrintMessage(rig.s, "               Write to EEPROM.....");
  // gotoxy counts rows within the window, which starts one row down, so window row 19 is read back
  // below as screen row 20.
  rig.screen.gotoxy(1, 19);
  rig.screen.cputs(std::string(60, '#'));
  rig.Press(key::kF5);
  EXPECT_EQ(rig.Text(21, 1, 80), std::string(80, ' '));
  // The blanking covers 54 columns, so the last 6 of the 60 marks survive.
  EXPECT_EQ(rig.Text(20, 1, 60), std::string(54, ' ') + "######");
  EXPECT_EQ(rig.screen.cursor_col(), 10);
  EXPECT_EQ(rig.screen.cursor_row(), 3) << "back on the cursor after the blanking";
}

// Keys no handler takes: the message row is blanked and nothing else moves.
TEST(EditorLoop, KeysWithoutAHandlerChangeNothing) {
  // Each inner list is one key as the bytes it sends. A leading 0 marks an extended key, and the
  // pairs ending in '0', ' ' and 'x' check that the second byte is not taken for the plain
  // character.
  const std::vector<std::vector<int>> keys = {
      {0, key::kF5}, {0, key::kF8}, {0, key::kF10}, {0, key::kHome}, {0, key::kEnd},
      {0, key::kIns}, {0, key::kDel}, {0, '0'}, {0, ' '}, {0, 'x'}, {9}, {8}, {13}, {1}, {31},
      {128}, {200}, {255}, {0xC3}, {0xA9}, {0xE2}, {0x82}, {0xAC},
  };
  struct Where {
    int page, item;
    bool digits_take;  // digits belong to capcodes and texts
  } const places[] = {{1, 1, true}, {1, 4, false}, {1, 43, true}, {1, 90, false}, {2, 101, false}, {2, 112, true}};
  for (const Where& w : places) {
    EditorRig rig;
    rig.Enter();
    if (w.page == 2) rig.Press(key::kPgDn);
    rig.Goto(w.item);
    // Settles the checksums before the snapshot. Without it the first key of the loop below would
    // refresh them and the image comparison would fail.
    rig.Press(key::kF5);
    const Image image = rig.s.image;
    const Fields fields = rig.s.fields;
    const EditorState ed = rig.s.ed;
    // Screen rows count from 1, so entry 0 stays unused.
    std::array<std::string, 26> rows;
    for (int r = 1; r <= 25; ++r) rows[r] = rig.screen.row_text(r);
    std::vector<std::vector<int>> all = keys;
    if (!w.digits_take) all.push_back({'7'});
    for (const auto& k : all) {
      // A fresh message for each key, so that every one of them is seen to blank the row.
      PrintMessage(rig.s, "a message");
      for (int b : k) rig.keys.bytes({b});
      rig.Run();
      SCOPED_TRACE("item " + std::to_string(w.item) + " key " + std::to_string(k.back()));
      EXPECT_EQ(rig.s.image.data, image.data);
      EXPECT_EQ(std::memcmp(&rig.s.fields, &fields, sizeof fields), 0);
      EXPECT_EQ(rig.s.ed.item, ed.item);
      EXPECT_EQ(rig.s.ed.cux, ed.cux);
      EXPECT_EQ(rig.s.ed.cuy, ed.cuy);
      EXPECT_EQ(rig.s.ed.Pagenum, ed.Pagenum);
      EXPECT_EQ(rig.s.ed.ad1, ed.ad1);
      for (int r = 1; r <= 25; ++r) {
        if (r == 21) continue;
        EXPECT_EQ(rig.screen.row_text(r), rows[r]) << "screen row " << r;
      }
      EXPECT_EQ(rig.Text(21, 1, 80), std::string(80, ' '));
    }
  }
}

// F9 shows the pager's identity on the message row and changes nothing
// else; the next key blanks the row as it blanks any message.
TEST(EditorLoop, F9ShowsTheIdentityUntilTheNextKey) {
  for (int page : {1, 2}) {
    EditorRig rig;
    rig.Enter();
    if (page == 2) rig.Press(key::kPgDn);
    // As above, the checksums must be current before the image is copied, or F9 itself would seem
    // to change it.
    rig.Press(key::kF5);
    const Image image = rig.s.image;
    std::array<std::string, 26> rows;
    for (int r = 1; r <= 25; ++r) rows[r] = rig.screen.row_text(r);
    rig.Press(key::kF9);
    EXPECT_EQ(rig.Text(21, 1, 80),
              "SERIAL 12345678  RX 155.9750 MHz (100.0000-999.9999)  PASSWORD ON" + std::string(15, ' '));
    EXPECT_EQ(rig.s.image.data, image.data);
    for (int r = 1; r <= 25; ++r)
      if (r != 21) {
        EXPECT_EQ(rig.screen.row_text(r), rows[r]) << "screen row " << r;
      }
    rig.Press(key::kF5);
    EXPECT_EQ(rig.Text(21, 1, 80), std::string(80, ' '));
  }
}

TEST(EditorLoop, AMissingWorkingImageFileIsSaidAndTheDefaultEdited) {
  for (bool unreadable : {false, true}) {
    EditorRig rig;
    // Removes the working file the rig supplies, so the first pass finds none; the second pass
    // lists it as unreadable instead.
    rig.files.files.clear();
    if (unreadable) rig.files.unreadable["medialp.c"] = "Permission denied";
    rig.Enter();
    const std::string reason = unreadable ? "Permission denied" : "No such file or directory";
    const std::string message = "medialp.c: " + reason + " - editing the default image";
    EXPECT_EQ(rig.Text(21, 1, 80), message + std::string(80 - message.size(), ' '));
    EXPECT_EQ(rig.At(10, 2, 10), "1234567[7]");
    EXPECT_EQ(rig.s.image.data[3], 0x1F) << "decoded";
    rig.Press(key::kF5);
    EXPECT_EQ(rig.Text(21, 1, 80), std::string(80, ' ')) << "shown once";
  }
}

TEST(EditorLoop, AMalformedWorkingImageFileIsSaid) {
  EditorRig rig;
  const std::string text = "47  E7  D4  zz  7F";
  rig.files.files["medialp.c"] = text;
  Image scratch;
  // The same text is parsed here to obtain the parser's own wording, so the expected message
  // follows it.
  const ParseReport report = ParseImageAnyLength(text, scratch, 256);
  ASSERT_FALSE(report.ok());
  rig.Enter();
  // A long report is cut to 79 characters, one short of the row's width.
  const std::string message = ("medialp.c: " + report.problem).substr(0, 79);
  EXPECT_EQ(rig.Text(21, 1, int(message.size())), message);
  EXPECT_EQ(rig.s.image.data[0], 0x47);
  EXPECT_EQ(rig.Text(1, 1, 11), "Page 1 of 2");

  EditorRig clean;
  clean.Enter();
  EXPECT_EQ(clean.Text(21, 1, 80), std::string(80, ' ')) << "a clean file says nothing";
}

// Keys from the default image, through both pages, ending in a known image
// and known rows on both pages.
TEST(EditorLoop, ReplayEndsInTheKnownImageAndRows) {
  EditorRig rig;
  rig.Enter();
  ScriptedKeyboard& k = rig.keys;
  // The digits overwrite 1234567 from the left: 0234567 and so on to 0000067, then 0000017 and
  // 0000015. No step falls below 8, so the lower limit never interferes, and F7 then gives 16 with
  // frame digit 0.
  k.type("0000015");  // capcode [1]
  k.press(key::kF7);  // 16
  k.press(key::kDown);
  k.type(" ");  // TONE A of [1]: NUMERIC
  for (int i = 0; i < 4; ++i) k.press(key::kDown);
  k.type("News");  // FD1 title
  // Four letters leave the cursor on the fifth of the title's ten characters, so six steps right
  // carry it out of the title to the ON/OFF setting.
  for (int i = 0; i < 6; ++i) k.press(key::kRight);
  k.type(" ");  // FD1 OFF
  k.press(key::kRight);
  k.type(" ");  // FD1 beep OFF
  k.press(key::kRight);
  k.type(" ");  // FD1 length 100
  k.press(key::kPgDn);
  k.type(" ");  // baud 2400
  // One row per key, from the baud rate on screen row 3 to the country on row 13.
  for (int i = 0; i < 10; ++i) k.press(key::kDown);
  k.type(" ");  // ENGLISH (UK)
  k.press(key::kDown);
  k.type("Hi");
  k.press(key::kUp);
  k.press(key::kRight);
  k.type(" ");  // GAME off
  k.press(key::kUp);
  k.type(" ");  // contrast 21
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.Text(3, 1, 72), "BAUD RATE        : 2400                 POCSAG POLARITY : NORMAL        ");
  EXPECT_EQ(rig.Text(12, 1, 72), "LCD HOLD TIME    : 10 SEC.              LCD CONTRAST    : 21            ");
  EXPECT_EQ(rig.Text(13, 1, 72), "COUNTRY          : ENGLISH  (UK)        GAME            : DISABLE       ");
  EXPECT_EQ(rig.Text(14, 1, 72), "HELLO MESSAGE    : HiLCOME TO KVO                                       ");
  EXPECT_EQ(rig.s.ed.item, 122);

  k.press(key::kPgUp);
  // F5 edits nothing, but as one more key it makes the checksums cover all that came before, so
  // the table can be compared whole.
  k.press(key::kF5);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.Text(3, 1, 77), "ADDRESS: 0000016[0]        1234568[0]            1234569[1]        1234570[2]");
  EXPECT_EQ(rig.Text(6, 1, 77), "TONE A : NUMERIC           ALPHA                 ALPHA             ALPHA     ");
  EXPECT_EQ(rig.Text(7, 1, 77), "TONE B : ALPHA             ALPHA                 ALPHA             ALPHA     ");
  EXPECT_EQ(rig.Text(12, 1, 79), "FD1[4A]: News111111  OFF   OFF  100   | FD7[5C]: 7777777777  ON    ON   500   |");
  EXPECT_EQ(rig.Text(13, 1, 79), "FD2[4B]: 2222222222  ON    ON   500   | FD8[5D]: 8888888888  ON    ON   500   |");

  // The full image is listed, so an edit that spills into a neighbouring byte fails too.
  constexpr std::array<int, 256> kExpected = {
      0x44, 0xE7, 0xD4, 0x1F, 0x7F, 0x01, 0xFF, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA8, 0xFF,
      0x10, 0xF6, 0x00, 0x00, 0x1F, 0x7F, 0x7E, 0xF5, 0x89, 0xF6, 0x12, 0xD6, 0x0F, 0xFF, 0x8C, 0xFF,
      0x87, 0xF6, 0x12, 0xD6, 0x0F, 0x7E, 0xFF, 0xFA, 0x8A, 0xF6, 0x12, 0xD6, 0x0F, 0xFF, 0x61, 0xFF,
      0x87, 0xF6, 0x12, 0xD6, 0x0F, 0x7E, 0xFC, 0x51, 0x55, 0x55, 0x55, 0x55, 0x55, 0x37, 0x1F, 0xFF,
      0x88, 0xF6, 0x12, 0xD6, 0x0E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x6B, 0xFF,
      0x48, 0xFD, 0x4C, 0x69, 0x4F, 0x43, 0x45, 0x4D, 0x54, 0x20, 0x20, 0x4F, 0x56, 0x4B, 0xFF, 0x4F,
      0xEF, 0xFF, 0x95, 0x73, 0x00, 0x02, 0x50, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF,
      0x50, 0x97, 0x55, 0xF1, 0x99, 0x99, 0x99, 0xF9, 0x00, 0x00, 0x00, 0xF1, 0xFF, 0xFF, 0xFF, 0xFF,
      0x65, 0x4E, 0x73, 0x77, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32,
      0x32, 0x32, 0x32, 0x32, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x34, 0x34,
      0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x35, 0x35, 0x35, 0x35, 0x35, 0x35, 0x35, 0x35,
      0x35, 0x35, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x37, 0x37, 0x37, 0x37,
      0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38,
      0x39, 0x39, 0x39, 0x39, 0x39, 0x39, 0x39, 0x39, 0x39, 0x39, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
      0x41, 0x41, 0x41, 0x41, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x43, 0x43,
      0x43, 0x43, 0x43, 0x43, 0x43, 0x43, 0x43, 0x43, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
  };
  for (int i = 0; i < 256; ++i) EXPECT_EQ(rig.s.image.data[i], kExpected[i]) << "byte " << i;
}

// Thousands of keys over both pages: whatever the order, the image holds
// bytes, the cursor stays inside its item, the capcodes stay valid and
// shown as they are, and each key's checksums cover the image before it.
TEST(EditorLoop, RandomKeysKeepEveryInvariant) {
  EditorRig rig;
  rig.Enter();
  // The fixed seed lets a failure be repeated, and the trace names the key number. The
  // distribution's algorithm is left to the standard library, so another library may give another
  // sequence.
  std::mt19937 rng(726);
  const std::vector<std::vector<int>> arrows = {{0, key::kLeft}, {0, key::kRight}, {0, key::kUp}, {0, key::kDown}};
  // The two page keys must stay first: the choice below takes indexes 0 and 1 as page changes and
  // the rest from 2 up. Esc is left out because it would end the run.
  const std::vector<std::vector<int>> others = {
      {0, key::kPgUp}, {0, key::kPgDn}, {0, key::kF6}, {0, key::kF7}, {0, key::kF5},  {0, key::kF8},
      {0, key::kHome}, {0, key::kDel},  {' '},         {'a'},         {'Z'},          {'#'},
      {'~'},           {127},           {9},           {8},           {13},           {200},
      {0xC3},          {0xA9},
  };
  std::uniform_int_distribution<int> pick(0, 99);
  Image before = rig.s.image;
  for (int n = 0; n < 30000; ++n) {
    // Of 100 rolls, 45 give an arrow, 25 a digit, 5 a page change and 25 one of the remaining
    // keys.
    const int roll = pick(rng);
    std::vector<int> k;
    if (roll < 45)
      k = arrows[rng() % arrows.size()];
    else if (roll < 70)
      k = {'0' + int(rng() % 10)};
    else if (roll < 75)
      k = others[rng() % 2];  // page change
    else
      k = others[2 + rng() % (others.size() - 2)];
    for (int b : k) rig.keys.bytes({b});
    // One key at a time, so the checks below hold after each key and not just at the end.
    ASSERT_EQ(EditorKey(rig.s), KeyOutcome::kContinue);
    SCOPED_TRACE("key " + std::to_string(n));

    const EditorState& e = rig.s.ed;
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(rig.s.image.data[i] >= 0 && rig.s.image.data[i] <= 255) << i;

    const ItemPlace at = FindItem(e.Pagenum, e.item);
    ASSERT_TRUE(at.kind != ItemKind::kNone && at.kind != ItemKind::kFixed) << "item " << e.item;
    ASSERT_EQ(e.cuy, at.row) << "item " << e.item;
    ASSERT_GE(e.cux, at.col) << "item " << e.item;
    // The bound is inclusive, so the cursor may stand one cell past the item's width.
    ASSERT_LE(e.cux, at.col + at.width) << "item " << e.item;

    for (int g = 0; g < 4; ++g) {
      const uint32_t capcode = CapcodeOf(rig.s.ed, g);
      ASSERT_GE(capcode, kCapcodeMin);
      ASSERT_LE(capcode, kCapcodeMax);
      if (e.Pagenum == 1) {
        char shown[16];
        // The bracketed digit is the capcode's low three bits: 1234567 is 8 * 154320 + 7, shown as
        // 1234567[7].
        std::snprintf(shown, sizeof shown, "%07u[%u]", unsigned(capcode), unsigned(capcode & 7));
        ASSERT_EQ(rig.At(CapcodeColumn(g), 2, 10), shown) << "group " << g;
      }
    }

    // The key refreshed the checksums before acting, so the expected ones come from the image as
    // it stood before the key. Only the checksum bytes are compared, since the key may have
    // changed others.
    Image covered = before;
    RefreshChecksums(covered);
    for (int r = 0; r < layout::kRecords; ++r) {
      const int c = layout::checksum_byte(r);
      ASSERT_EQ(rig.s.image.data[c], covered.data[c]) << "record " << r;
    }
    before = rig.s.image;
  }
}

// A cable whose files (a trace, say) could not be written.
class WriteProblemCable : public Cable {
 public:
  explicit WriteProblemCable(Cable& inner) : inner_(inner) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override { inner_.play(steps, result); }
  std::string write_problem() const override { return problem; }
  std::string problem;

 private:
  Cable& inner_;
};

TEST(EditorLoop, AWriteProblemOfThePortIsShownOnceWhenTheMessageRowIsFree) {
  EditorRig rig;
  WriteProblemCable port(*rig.link.cable);
  rig.link.cable = &port;
  rig.Enter();
  rig.Press(key::kF5);
  EXPECT_EQ(rig.Text(21, 1, 80), std::string(80, ' '));

  // It comes up during a command: that command's own message stays.
  port.problem = "trace t.vcd: cannot write (No space left on device) - the trace is incomplete";
  rig.Press(key::kF4);  // no save file
  EXPECT_NE(rig.Text(21, 1, 80).find("FILE DO NOT EXIST!.."), std::string::npos);
  rig.Press(key::kF5);
  EXPECT_EQ(rig.Text(21, 1, 79), port.problem + std::string(79 - port.problem.size(), ' '));
  rig.Press(key::kF5);
  EXPECT_EQ(rig.Text(21, 1, 80), std::string(80, ' ')) << "said once";
}

}  // namespace
}  // namespace t726
