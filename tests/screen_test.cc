#include "terminal/screen.h"

#include <gtest/gtest.h>

namespace t726 {
namespace {

TEST(Screen, WindowOutputWrapsAndScrollsInsideTheWindow) {
  Screen s;
  s.window(1, 2, 80, 3);
  s.textbackground(kLightGrey);
  s.textcolor(kYellow);
  s.clrscr();
  s.cputs("a\r\nb\r\nc");  // third line scrolls the two-row window
  EXPECT_EQ(s.row_text(2)[0], 'b');
  EXPECT_EQ(s.row_text(3)[0], 'c');
  EXPECT_EQ(s.row_text(1)[0], ' ');  // outside the window: untouched
  EXPECT_EQ(s.cell(1, 3).fg(), kYellow);
  EXPECT_EQ(s.cell(1, 3).bg(), kLightGrey);
  s.gotoxy(80, 1);
  s.cputs("xy");
  EXPECT_EQ(s.cell(80, 2).ch, 'x');
  EXPECT_EQ(s.cursor_row(), 3);
  EXPECT_EQ(s.cell(2, 3).ch, ' ') << "wrapped into column 1, not 2";
  EXPECT_EQ(s.cell(1, 3).ch, 'y');
}

TEST(Screen, StreamKeepsCellColoursIgnoresWindowAndWrapsAt80) {
  Screen s;
  s.window(1, 2, 80, 20);
  s.textbackground(kLightGrey);
  s.clrscr();
  s.gotoxy(10, 19);          // screen row 20
  s.stream("\r\nhello");     // lands on screen row 21, below the window
  EXPECT_EQ(s.row_text(21).substr(0, 5), "hello");
  EXPECT_EQ(s.cell(1, 21).attr, kLightGrey) << "row 21 keeps its own colours";
  s.gotoxy(1, 19);
  s.stream(std::string(81, '-'));
  EXPECT_EQ(s.cursor_row(), 21);
  EXPECT_EQ(s.cursor_col(), 2);
  EXPECT_EQ(s.cell(80, 20).bg(), kLightGrey);
}

TEST(Screen, GotoOutsideTheWindowIsIgnoredAndGlyphsAreNotControls) {
  Screen s;
  s.window(1, 2, 80, 20);
  s.gotoxy(5, 5);
  s.gotoxy(1, 20);  // window has 19 rows
  EXPECT_EQ(s.wherex(), 5);
  EXPECT_EQ(s.wherey(), 5);
  s.putglyph('\n');
  EXPECT_EQ(s.cell(5, 6).ch, '\n');
  EXPECT_EQ(s.wherex(), 6);
}

}  // namespace
}  // namespace t726
