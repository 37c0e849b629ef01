/*
 * Runs a complete editor on in-memory fakes and checks where keys leave the cursor. The
 * table-driven test plants a position straight into the session's `ed` state, presses one arrow
 * key and reads the item, column and row back from the same place. The two tests after it cover
 * keys that move the cursor as a side effect: page changes, which reset it, and function-key
 * commands, which restore it. Since a page change resets the position, any page turn has to come
 * before the position a test wants to start from.
 */
#include <gtest/gtest.h>

#include "editor_rig.h"

namespace t726 {
namespace {

// An item number with the cursor column and row. Rows are window rows, one less than the screen
// row, so the capcodes on screen row 3 have `cuy` 2.
struct Place {
  int item, cux, cuy;
};
// `page` is both the page the case starts on and the page expected afterwards, as arrow keys do
// not cross pages.
struct MoveCase {
  int page;
  Place before;
  int key;
  Place after;
};

// googletest finds this through the argument's namespace and uses it to name a failing case;
// without it the struct would be printed as raw bytes. The expected place is left out because the
// failing comparison prints it.
std::ostream& operator<<(std::ostream& os, const MoveCase& c) {
  return os << "page " << c.page << " item " << c.before.item << " at (" << c.before.cux << ","
            << c.before.cuy << ") key " << c.key;
}

constexpr int L = key::kLeft, R = key::kRight, U = key::kUp, D = key::kDown;

// One case per row of the movement tables, plus moves inside a field.
const MoveCase kMoves[] = {
    // Left: inside a capcode, then out of every item range.
    {1, {1, 13, 2}, L, {1, 12, 2}},
    {1, {1, 10, 2}, L, {1, 10, 2}},
    {1, {7, 10, 8}, L, {7, 10, 8}},
    {1, {22, 28, 2}, L, {1, 10, 2}},
    {1, {28, 28, 8}, L, {7, 10, 8}},
    {1, {29, 50, 2}, L, {22, 28, 2}},
    {1, {36, 68, 2}, L, {29, 50, 2}},
    {1, {43, 10, 11}, L, {43, 10, 11}},
    {1, {49, 22, 11}, L, {43, 10, 11}},
    {1, {56, 28, 12}, L, {50, 22, 12}},
    {1, {63, 33, 13}, L, {57, 28, 13}},
    {1, {68, 50, 12}, L, {62, 33, 12}},
    {1, {78, 62, 16}, L, {72, 50, 16}},
    {1, {79, 68, 11}, L, {73, 62, 11}},
    {1, {90, 73, 16}, L, {84, 68, 16}},
    {2, {112, 20, 13}, L, {112, 20, 13}},
    {2, {104, 20, 5}, L, {104, 20, 5}},
    {2, {123, 59, 12}, L, {111, 20, 12}},
    // Right.
    {1, {1, 15, 2}, R, {1, 16, 2}},
    {1, {1, 16, 2}, R, {22, 28, 2}},
    {1, {25, 28, 5}, R, {32, 50, 5}},
    {1, {29, 56, 2}, R, {36, 68, 2}},
    {1, {36, 74, 2}, R, {36, 68, 2}},
    {1, {42, 68, 8}, R, {42, 68, 8}},
    {1, {43, 10, 11}, R, {43, 11, 11}},
    {1, {43, 19, 11}, R, {49, 22, 11}},
    {1, {54, 22, 16}, R, {60, 28, 16}},
    {1, {55, 28, 11}, R, {61, 33, 11}},
    {1, {66, 33, 16}, R, {72, 50, 16}},
    {1, {67, 59, 11}, R, {73, 62, 11}},
    {1, {73, 62, 11}, R, {79, 68, 11}},
    {1, {84, 68, 16}, R, {90, 73, 16}},
    {1, {85, 73, 11}, R, {85, 73, 11}},
    {2, {111, 20, 12}, R, {123, 59, 12}},
    {2, {101, 20, 2}, R, {113, 59, 2}},
    {2, {112, 32, 13}, R, {112, 33, 13}},
    {2, {112, 33, 13}, R, {112, 33, 13}},
    {2, {113, 59, 2}, R, {113, 59, 2}},
    // Up.
    {1, {1, 13, 2}, U, {1, 10, 2}},
    {1, {4, 10, 5}, U, {1, 10, 2}},
    {1, {22, 31, 2}, U, {22, 28, 2}},
    {1, {25, 28, 5}, U, {22, 28, 2}},
    {1, {29, 50, 2}, U, {29, 50, 2}},
    {1, {32, 50, 5}, U, {29, 50, 2}},
    {1, {36, 70, 2}, U, {36, 68, 2}},
    {1, {39, 68, 5}, U, {36, 68, 2}},
    {1, {7, 10, 8}, U, {6, 10, 7}},
    {1, {26, 28, 6}, U, {25, 28, 5}},
    {1, {35, 50, 8}, U, {34, 50, 7}},
    {1, {40, 68, 6}, U, {39, 68, 5}},
    {1, {43, 15, 11}, U, {7, 10, 8}},
    {1, {49, 22, 11}, U, {7, 10, 8}},
    {1, {55, 28, 11}, U, {28, 28, 8}},
    {1, {61, 33, 11}, U, {28, 28, 8}},
    {1, {67, 55, 11}, U, {35, 50, 8}},
    {1, {73, 62, 11}, U, {35, 50, 8}},
    {1, {79, 68, 11}, U, {42, 68, 8}},
    {1, {85, 73, 11}, U, {42, 68, 8}},
    {1, {48, 17, 16}, U, {47, 10, 15}},
    {1, {50, 22, 12}, U, {49, 22, 11}},
    {1, {58, 28, 14}, U, {57, 28, 13}},
    {1, {66, 33, 16}, U, {65, 33, 15}},
    {1, {68, 55, 12}, U, {67, 50, 11}},
    {1, {76, 62, 14}, U, {75, 62, 13}},
    {1, {80, 68, 12}, U, {79, 68, 11}},
    {1, {90, 73, 16}, U, {89, 73, 15}},
    {2, {101, 20, 2}, U, {101, 20, 2}},
    {2, {105, 20, 6}, U, {104, 20, 5}},
    {2, {123, 59, 12}, U, {122, 59, 11}},
    {2, {112, 27, 13}, U, {111, 20, 12}},
    {2, {113, 59, 2}, U, {113, 59, 2}},
    // Down.
    {1, {1, 14, 2}, D, {4, 10, 5}},
    {1, {22, 28, 2}, D, {25, 28, 5}},
    {1, {29, 53, 2}, D, {32, 50, 5}},
    {1, {36, 68, 2}, D, {39, 68, 5}},
    {1, {4, 10, 5}, D, {5, 10, 6}},
    {1, {27, 28, 7}, D, {28, 28, 8}},
    {1, {33, 50, 6}, D, {34, 50, 7}},
    {1, {41, 68, 7}, D, {42, 68, 8}},
    {1, {7, 10, 8}, D, {43, 10, 11}},
    {1, {28, 28, 8}, D, {55, 28, 11}},
    {1, {35, 50, 8}, D, {67, 50, 11}},
    {1, {42, 68, 8}, D, {79, 68, 11}},
    {1, {43, 15, 11}, D, {44, 10, 12}},
    {1, {53, 22, 15}, D, {54, 22, 16}},
    {1, {55, 28, 11}, D, {56, 28, 12}},
    {1, {62, 33, 12}, D, {63, 33, 13}},
    {1, {69, 57, 13}, D, {70, 50, 14}},
    {1, {73, 62, 11}, D, {74, 62, 12}},
    {1, {81, 68, 13}, D, {82, 68, 14}},
    {1, {89, 73, 15}, D, {90, 73, 16}},
    {1, {48, 18, 16}, D, {48, 10, 16}},
    {1, {54, 22, 16}, D, {54, 22, 16}},
    {1, {60, 28, 16}, D, {60, 28, 16}},
    {1, {66, 33, 16}, D, {66, 33, 16}},
    {1, {72, 59, 16}, D, {72, 50, 16}},
    {1, {78, 62, 16}, D, {78, 62, 16}},
    {1, {84, 68, 16}, D, {84, 68, 16}},
    {1, {90, 73, 16}, D, {90, 73, 16}},
    {2, {101, 20, 2}, D, {102, 20, 3}},
    {2, {122, 59, 11}, D, {123, 59, 12}},
    {2, {112, 25, 13}, D, {112, 20, 13}},
    {2, {123, 59, 12}, D, {123, 59, 12}},
};

class Moves : public ::testing::TestWithParam<MoveCase> {};

// For example {1, {43, 15, 11}, U, {7, 10, 8}} starts in the middle of the first title. Up leaves
// for item 7 and lands on its first column, 10, so the column within the title is not carried
// over.
TEST_P(Moves, ArrowKeyGoesWhereTheTablesSay) {
  const MoveCase& c = GetParam();
  EditorRig rig;
  rig.Enter();
  // Must come before the position is planted: turning the page puts the cursor on item 101 at
  // column 20, row 2, and would overwrite it.
  if (c.page == 2) rig.Press(key::kPgDn);
  // Written directly because Goto lands on an item's first column, while rows such as {1, 13, 2}
  // start inside a field.
  rig.s.ed.item = int16_t(c.before.item);
  rig.s.ed.cux = int16_t(c.before.cux);
  rig.s.ed.cuy = int16_t(c.before.cuy);
  rig.Press(c.key);
  EXPECT_EQ(rig.s.ed.item, c.after.item);
  EXPECT_EQ(rig.s.ed.cux, c.after.cux);
  EXPECT_EQ(rig.s.ed.cuy, c.after.cuy);
  EXPECT_EQ(rig.s.ed.Pagenum, c.page);
}

// Each row becomes a test of its own with a fresh rig, so no case inherits the cursor of the one
// before it.
INSTANTIATE_TEST_SUITE_P(EditorNavigation, Moves, ::testing::ValuesIn(kMoves));

TEST(EditorNavigation, PageKeysToggleAndAlwaysOpenOnTheFirstItem) {
  EditorRig rig;
  rig.Enter();
  EXPECT_EQ(rig.s.ed.item, 1);
  EXPECT_EQ(rig.s.ed.cux, 10);
  EXPECT_EQ(rig.s.ed.cuy, 2);

  // A position saved by a command does not survive a page change.
  rig.Goto(29);
  // Column 54 lies inside the capcode that starts at column 50, so a saved 54 cannot be mistaken
  // for the item's first column.
  rig.s.ed.cux = 54;
  rig.Press(key::kF6);
  EXPECT_EQ(rig.s.ed.savex, 54);
  // Starting on page 1, the four keys lead to pages 2, 1, 2 and 1. The second PgUp is pressed on
  // page 1 and the last PgDn on page 2, which shows that both keys toggle and neither stops at an
  // end.
  for (int k : {key::kPgDn, key::kPgUp, key::kPgUp, key::kPgDn}) {
    const int page_before = rig.s.ed.Pagenum;
    rig.Press(k);
    // True when the key should lead to page 1, worked out from the page shown before the press.
    const bool page1 = page_before == 2;
    EXPECT_EQ(rig.s.ed.Pagenum, page1 ? 1 : 2);
    EXPECT_EQ(rig.s.ed.item, page1 ? 1 : 101);
    EXPECT_EQ(rig.s.ed.cux, page1 ? 10 : 20);
    EXPECT_EQ(rig.s.ed.cuy, 2);
    EXPECT_EQ(rig.Text(1, 1, 11), page1 ? "Page 1 of 2" : "Page 2 of 2");
  }
}

TEST(EditorNavigation, CommandsComeBackToTheSavedPosition) {
  EditorRig rig;
  rig.Enter();
  rig.Goto(29);
  rig.s.ed.cux = 54;  // fifth digit of capcode [5]
  rig.Press(key::kF2);
  EXPECT_EQ(rig.s.ed.item, 29);
  EXPECT_EQ(rig.s.ed.cux, 54);
  EXPECT_EQ(rig.s.ed.cuy, 2);

  // The page turn discards the position on item 29, so the second half starts from a new one. Goto
  // takes column 59 and row 6 from the item table, and F3 has to return there.
  rig.Press(key::kPgDn);
  rig.Goto(117);
  rig.Press(key::kF3);
  EXPECT_EQ(rig.s.ed.item, 117);
  EXPECT_EQ(rig.s.ed.cux, 59);
  EXPECT_EQ(rig.s.ed.cuy, 6);
}

}  // namespace
}  // namespace t726
