// The 80x25 colour text screen as a model of cells. The editor draws into it
// with the operations of a DOS text console; the terminal shows it, tests
// read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace t726 {

// DOS text colours (foreground 0-15, background 0-7).
enum Colour : uint8_t {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6,
  kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11,
  kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15,
};

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kLightGrey;  // foreground in bits 0-3, background in bits 4-6
  uint8_t fg() const { return attr & 0x0F; }
  uint8_t bg() const { return (attr >> 4) & 0x07; }
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  Screen();

  // Window in screen cells, 1-based and inclusive. Homes the cursor.
  void window(int left, int top, int right, int bottom);
  void textcolor(int colour);
  void textbackground(int colour);
  // Fills the window with blanks in the current colours; cursor to (1,1).
  void clrscr();
  // Window-relative; a position outside the window is ignored.
  void gotoxy(int x, int y);
  int wherex() const { return cur_col_ - win_left_ + 1; }
  int wherey() const { return cur_row_ - win_top_ + 1; }

  // Formatted output inside the window in the current colours: '\r' returns
  // to the window's column 1, '\n' goes one row down, the right edge wraps
  // and the bottom scrolls the window.
  void cputs(std::string_view text);
  void cprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One cell at the cursor in the current colours, the byte taken as a glyph
  // and never as a control code; the cursor advances like cputs.
  void putglyph(uint8_t ch);

  // Plain stream output at the hardware cursor: keeps the colours already in
  // the cells, ignores the window, wraps at column 80 and scrolls the whole
  // screen at the bottom. '\n' is a carriage return and line feed, as in a
  // text-mode stream.
  void stream(std::string_view text);

  // Screen-absolute cursor, 1-based.
  int cursor_col() const { return cur_col_; }
  int cursor_row() const { return cur_row_; }

  const Cell& cell(int col, int row) const { return cells_[row - 1][col - 1]; }
  // The 80 character bytes of a screen row, as they are.
  std::string row_text(int row) const;
  uint8_t text_attr() const { return attr_; }

  // Bumped by every change of a cell or of the cursor, so a viewer knows
  // when there is something to show.
  uint64_t generation() const { return generation_; }

  // Asks the viewer to ring the terminal bell once; counted, so tests and
  // the terminal see every ring.
  void bell() { ++bells_; }
  uint64_t bells() const { return bells_; }

 private:
  void put_window_cell(uint8_t ch);
  void window_newline();
  void scroll_window();
  void set_cell(int col, int row, uint8_t ch, uint8_t attr);

  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int win_left_ = 1, win_top_ = 1, win_right_ = kCols, win_bottom_ = kRows;
  int cur_col_ = 1, cur_row_ = 1;
  uint8_t attr_ = kLightGrey;
  uint64_t generation_ = 0;
  uint64_t bells_ = 0;
};

}  // namespace t726
