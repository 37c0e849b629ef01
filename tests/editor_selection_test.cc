/*
 * Checks how the space bar steps a setting through its values, and that the tables behind it are
 * consistent. The parameterised test takes a list of expected steps per setting and, after each
 * press, compares the variable, the label on screen and the bits in the image. Further tests start
 * from values outside the cycles, compare labels after stepping with those after a redraw, and
 * press space on a capcode, which has no cycle. The item and settings tables are also checked
 * against each other without running an editor.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/selection.h"
#include "editor_rig.h"
#include "image/image_file.h"

namespace t726 {
namespace {

using Steps = std::vector<std::pair<int, std::string>>;

// One setting and a full round of its values. `steps` begins with the value after the default and
// ends on the default again, so the wrap from last to first is covered too.
struct Cycle {
  int page;
  int item;
  FieldPtr field;  // null for a setting the editor keeps in the image alone
  int byte;
  int mask;   // 0: the whole byte is the value
  int shift;  // the variable shifted left by this is the byte's bits
  Steps steps;  // value and label after each press, from the default image
};

std::ostream& operator<<(std::ostream& os, const Cycle& c) { return os << "item " << c.item; }

// Each value's number (value >> shift) in `digits` digits, then `unit`.
Steps Numbers(int digits, const char* unit, std::vector<int> values, int shift = 0) {
  Steps out;
  for (int v : values) {
    char buf[16];
    // The width comes from `digits`, so 5 with two digits and " MIN." gives "05 MIN.". Only the
    // text uses the shifted number: 32 with shift 4 reads "2 MIN." but stays 32 in the list, as
    // the variable holds it.
    std::snprintf(buf, sizeof buf, "%0*d%s", digits, v >> shift, unit);
    out.emplace_back(v, buf);
  }
  return out;
}
// Both ends are included, so Range(5, 15) has 11 values; `from` above `to` gives an empty list.
std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}
// `a` is a copy, so the caller's list is untouched. Joining two ranges writes a cycle that wraps:
// from the default 4, range time runs 5 to 15 and then 1 to 4.
std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Labels of one setting are filled to equal width, because a shorter label must also blank the
// tail of the longer one it replaces.
Steps kAlphaNumeric(int bit) { return {{bit, "NUMERIC"}, {0, "ALPHA  "}}; }
Steps kOffOn(int bit) { return {{0, "OFF"}, {bit, "ON "}}; }
const Steps kLengths = {{1, "100"}, {2, "200"}, {3, "300"}, {4, "400"}, {5, "500"}};

const std::vector<Cycle>& Cycles() {
  static const std::vector<Cycle> cycles = {
      {2, 101, &Fields::BaudRate, 0, 0x03, 0, {{0, "2400"}, {2, "512 "}, {3, "1200"}}},
      {2, 102, &Fields::melody, 4, 0x10, 0, {{0, "DEFAULT    "}, {16, "USER DEFINE"}}},
      {2, 103, &Fields::tonea, 0, 0x30, 0, {{16, "2"}, {32, "3"}, {48, "4"}, {0, "1"}}},
      {2, 104, &Fields::tonec, 1, 0x30, 0, {{48, "4"}, {0, "1"}, {16, "2"}, {32, "3"}}},
      {2, 105, &Fields::anticon, 2, 0x30, 0, {{48, "IN RANGE    "}, {0, "INACTIVE    "}, {16, "OUT OF RANGE"}}},
      {2, 106, &Fields::repeatmessage, 3, 0x80, 0, {{128, "REPEAT TIME  "}, {0, "ALWAYS REPEAT"}}},
      {2, 107, &Fields::unreadreminder, 4, 0x04, 0, {{0, "INACTIVE"}, {4, "ACTIVE  "}}},
      {2, 108, &Fields::lowbatalert, 4, 0x20, 0, {{0, "INACTIVE"}, {32, "ACTIVE  "}}},
      {2, 109, &Fields::numericset, 2, 0x80, 0, {{0, "0-9,'NL'U'SP'-]["}, {128, "0-9,ABCDE'SP'   "}}},
      {2, 110, &Fields::lcdholdtime, 0, 0x0C, 0, {{8, "15 SEC."}, {12, "30 SEC."}, {0, "3 SEC. "}, {4, "10 SEC."}}},
      {2, 111, &Fields::country, 5, 0, 0,
       {{1, "ENGLISH  (UK) "}, {2, "RUSSIAN       "}, {3, "SPANISH       "}, {4, "FRENCH        "},
        {5, "GERMAN        "}, {6, "ITALIAN       "}, {0, "ENGLISH  (USA)"}}},
      {2, 113, &Fields::Pocsag, 3, 0x01, 0, {{0, "INVERT"}, {1, "NORMAL"}}},
      {2, 114, &Fields::alerttime, 4, 0x40, 0, {{0, "8 SEC. "}, {64, "16 SEC."}}},
      {2, 115, &Fields::toneb, 0, 0xC0, 0, {{128, "3"}, {192, "4"}, {0, "1"}, {64, "2"}}},
      {2, 116, &Fields::toned, 1, 0xC0, 0, {{0, "1"}, {64, "2"}, {128, "3"}, {192, "4"}}},
      {2, 117, &Fields::OutOfRange, 2, 0x0F, 0, Numbers(2, " MIN.", Concat(Range(5, 15), Range(1, 4)))},
      {2, 118, &Fields::repeattime, 3, 0x70, 0, Numbers(1, " MIN.", {32, 48, 64, 16}, 4)},
      {2, 119, &Fields::remindertimeout, 4, 0x08, 0, {{0, "30 MIN.  "}, {8, "ALWAYS ON"}}},
      {2, 120, &Fields::motorstate, 2, 0x40, 0, {{0, "INACTIVE"}, {64, "ACTIVE  "}}},
      {2, 121, &Fields::dateformat, 4, 0x80, 0, {{128, "DD/MM/YY"}, {0, "MM/DD/YY"}}},
      {2, 122, &Fields::contrast, 23, 0x1F, 0, Numbers(2, " ", Concat(Range(21, 31), Range(0, 20)))},
      {2, 123, &Fields::gamebit, 22, 0x80, 0, {{0, "DISABLE"}, {128, "ENABLE "}}},
      // Page 1: tone types of each group, folder states, beeps, lengths.
      {1, 4, &Fields::addr1abit, 20, 0x10, 0, kAlphaNumeric(0x10)},
      {1, 28, &Fields::addr4dbit, 68, 0x80, 0, kAlphaNumeric(0x80)},
      {1, 33, &Fields::addr5bbit, 28, 0x20, 0, kAlphaNumeric(0x20)},
      {1, 41, &Fields::addr6cbit, 44, 0x40, 0, kAlphaNumeric(0x40)},
      {1, 49, &Fields::fd1state, 248, 0x01, 0, kOffOn(0x01)},
      {1, 74, &Fields::fd8state, 248, 0x80, 0, kOffOn(0x80)},
      {1, 78, &Fields::fdcstate, 249, 0x08, 0, kOffOn(0x08)},
      {1, 58, &Fields::fd4beep, 68, 0x08, 0, kOffOn(0x08)},
      {1, 60, &Fields::fd6beep, 28, 0x02, 0, kOffOn(0x02)},
      {1, 79, &Fields::fd7beep, 28, 0x04, 0, kOffOn(0x04)},
      {1, 84, &Fields::fdcbeep, 44, 0x08, 0, kOffOn(0x08)},
      {1, 61, &Fields::fld1length, 55, 0x0F, 0, kLengths},
      {1, 62, &Fields::fld2length, 55, 0xF0, 4, kLengths},
      {1, 87, &Fields::fld9length, 59, 0x0F, 0, kLengths},
      {1, 90, &Fields::fldclength, 60, 0xF0, 4, kLengths},
  };
  return cycles;
}

class Stepping : public ::testing::TestWithParam<Cycle> {};

TEST_P(Stepping, SpaceBarWalksTheCycleAndWritesItsBits) {
  const Cycle& c = GetParam();
  EditorRig rig;
  rig.Enter();
  if (c.page == 2) rig.Press(key::kPgDn);
  rig.Goto(c.item);
  // Goto has just placed the cursor on the item's first column, where the label starts. Keeping
  // both numbers lets the loop find the label and notice a cursor that moved.
  const int col = rig.s.ed.cux, row = rig.s.ed.cuy;
  // Taken before the first press, so each step is compared with the neighbouring bits as they
  // stood on entry.
  const int others = rig.s.image.data[c.byte] & ~c.mask & 0xFF;
  for (const auto& [value, label] : c.steps) {
    rig.Type(" ");
    if (c.field != nullptr) {
      EXPECT_EQ(rig.s.fields.*c.field, value);
    }
    EXPECT_EQ(rig.At(col, row, int(label.size())), label) << "value " << value;
    // `At` above takes a window row, but `cell` takes a screen row, which is one higher.
    EXPECT_EQ(rig.screen.cell(col, row + 1).fg(), kLightBlue);
    if (c.mask == 0) {
      EXPECT_EQ(rig.s.image.data[c.byte], value);
    } else {
      // For FD2's length the value 3 must appear as 0x30 under mask 0xF0, while FD1's length in
      // the low half of the same byte stays as it was.
      EXPECT_EQ(rig.s.image.data[c.byte] & c.mask, value << c.shift) << "value " << value;
      EXPECT_EQ(rig.s.image.data[c.byte] & ~c.mask & 0xFF, others) << "other bits of byte " << c.byte;
    }
    EXPECT_EQ(rig.s.ed.cux, col) << "the cursor does not move";
  }
}

INSTANTIATE_TEST_SUITE_P(EditorSelection, Stepping, ::testing::ValuesIn(Cycles()));

TEST(EditorSelection, EverySelectionItemHasOneTableRow) {
  for (int page : {1, 2})
    for (int item = 1; item <= 130; ++item) {
      const bool selection = FindItem(page, item).kind == ItemKind::kSelection;
      // Checked in both directions: a selection item without a row fails, and so does a row for a
      // number that is not a selection item.
      EXPECT_EQ(FindSelection(page, item) != nullptr, selection) << "page " << page << " item " << item;
    }
}

// Each row of the settings table that a page shows names an item of that
// page of the matching kind, and no item is claimed twice.
TEST(EditorSelection, EverySettingAPageShowsSitsOnAnItemOfItsKind) {
  std::set<std::pair<int, int>> claimed;
  for (const Setting& s : Settings()) {
    if (s.page == 0) continue;
    // Anything that is neither a capcode nor text has to sit on a selection item.
    const ItemKind want = s.kind == SettingKind::kCapcode ? ItemKind::kCapcode
                          : s.kind == SettingKind::kText  ? ItemKind::kText
                                                          : ItemKind::kSelection;
    EXPECT_EQ(FindItem(s.page, s.item).kind, want) << s.name;
    // `insert` returns false in `second` when the pair is already present, which is how a page and
    // item claimed twice is caught.
    EXPECT_TRUE(claimed.insert({s.page, s.item}).second) << s.name;
    EXPECT_FALSE(s.kind == SettingKind::kSelection && s.field == nullptr) << s.name << " has no variable";
  }
}

TEST(EditorSelection, OffCycleValuesStepIntoTheirCycle) {
  EditorRig rig;
  Image image = DefaultImage();
  image.data[0] = 0x45;  // baud code 1
  image.data[2] = 0x20;  // antenna icon 0x20, range time 0
  image.data[3] = 0x0F;  // repeat time 0
  image.data[5] = 0x83;  // country: bits 0-2 say SPANISH, no translation
  image.data[55] = 0x60;  // FD1 length 0, FD2 length 6
  image.data[56] = 0x07;  // FD3 length 7
  rig.files.files["medialp.c"] = FormatImage(image, HexCase::kUpper);
  rig.Enter();
  // The stored lengths 0, 6 and 7 are all outside 1 to 5, and one press takes each of them to 1,
  // shown as 100.
  for (int item : {61, 62, 63}) {
    rig.Goto(item);
    rig.Type(" ");
    EXPECT_EQ(rig.At(33, rig.s.ed.cuy, 3), "100") << "item " << item;
  }
  // FD1 and FD2 share this byte, so their two presses turn 0x60 into 0x11, one half at a time.
  EXPECT_EQ(rig.s.image.data[55], 0x11);
  EXPECT_EQ(rig.s.image.data[56], 0x01);

  rig.Press(key::kPgDn);
  EXPECT_EQ(rig.s.image.data[0] & 0x03, 1) << "code 1 stays until the baud rate is changed";
  struct {
    int item;
    const char* label;
  } const steps[] = {{101, "1200"}, {105, "INACTIVE    "}, {117, "02 MIN."}, {118, "2 MIN."},
                     {111, "FRENCH        "}};
  // Drawing the page has already moved most of these values onto their cycles, and the press goes
  // one further. Baud code 1 was drawn as 512, so it steps to 1200; range time 0 was drawn as 1,
  // so it steps to 2.
  for (const auto& st : steps) {
    rig.Goto(st.item);
    rig.Type(" ");
    EXPECT_EQ(rig.At(rig.s.ed.cux, rig.s.ed.cuy, int(std::string(st.label).size())), st.label);
  }
  EXPECT_EQ(rig.s.image.data[0] & 0x03, 3);
  // The icon went from IN RANGE to INACTIVE, which clears its bits, and the range time is 2, so
  // the whole byte is 0x02.
  EXPECT_EQ(rig.s.image.data[2], 0x02);
  EXPECT_EQ(rig.s.image.data[3] & 0x70, 0x20);
  // 0x83 had bit 7 set beside the value 3; stepping to FRENCH stores a plain 4 and bit 7 is gone.
  EXPECT_EQ(rig.s.image.data[5], 4) << "COUNTRY replaces the whole byte";
}

TEST(EditorSelection, RedrawBringsBackTheDrawingsOwnLabels) {
  EditorRig rig;
  rig.Enter();
  rig.Press(key::kPgDn);
  for (int item : {114, 119, 122}) {
    rig.Goto(item);
    rig.Type(" ");
  }
  // The labels written by the space bar. They differ in spelling from those of the page drawing
  // checked below, such as "8 SEC." against "8 SEC".
  EXPECT_EQ(rig.At(59, 3, 7), "8 SEC. ");
  EXPECT_EQ(rig.At(59, 8, 9), "30 MIN.  ");
  EXPECT_EQ(rig.At(59, 11, 3), "21 ");
  // The first press leads to page 1 and the second back to page 2, which draws it afresh.
  rig.Press(key::kPgDn);
  rig.Press(key::kPgDn);
  EXPECT_EQ(rig.Text(1, 1, 11), "Page 2 of 2");
  EXPECT_EQ(rig.At(59, 3, 7), "8 SEC  ");
  EXPECT_EQ(rig.At(59, 8, 9), "30 min.  ");
  EXPECT_EQ(rig.At(59, 11, 2), "21");
  // The stepped value outlives both page changes; the redraw affects the text alone.
  EXPECT_EQ(rig.s.fields.contrast, 21);
}

TEST(EditorSelection, SpaceBarOnACapcodeChangesNothing) {
  EditorRig rig;
  rig.Enter();
  rig.Type(" ");  // settles the record checksums
  // Copied after the first space, so that the checksum update it causes is not counted as a change
  // made by the second.
  const Image before = rig.s.image;
  const std::string row = rig.screen.row_text(3);
  // The third of the seven digits in columns 10 to 16, so a space taken as input or as a move
  // would show in the number, the row or the column.
  rig.s.ed.cux = 12;
  rig.Type(" ");
  EXPECT_EQ(rig.s.image.data, before.data);
  EXPECT_EQ(rig.s.ed.ad1, 1234567u);
  EXPECT_EQ(rig.screen.row_text(3), row);
  EXPECT_EQ(rig.s.ed.cux, 12);
}

}  // namespace
}  // namespace t726
