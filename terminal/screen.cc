#include "terminal/screen.h"

#include <cstdarg>
#include <cstdio>

namespace t726 {

Screen::Screen() = default;

void Screen::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom) return;
  win_left_ = left;
  win_top_ = top;
  win_right_ = right;
  win_bottom_ = bottom;
  gotoxy(1, 1);
}

void Screen::textcolor(int colour) { attr_ = static_cast<uint8_t>((attr_ & 0x70) | (colour & 0x0F)); }

void Screen::textbackground(int colour) {
  attr_ = static_cast<uint8_t>((attr_ & 0x0F) | ((colour & 0x07) << 4));
}

void Screen::clrscr() {
  for (int r = win_top_; r <= win_bottom_; ++r)
    for (int c = win_left_; c <= win_right_; ++c) set_cell(c, r, ' ', attr_);
  gotoxy(1, 1);
}

void Screen::gotoxy(int x, int y) {
  int col = win_left_ + x - 1;
  int row = win_top_ + y - 1;
  if (x < 1 || y < 1 || col > win_right_ || row > win_bottom_) return;
  cur_col_ = col;
  cur_row_ = row;
  ++generation_;
}

void Screen::cputs(std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\r': cur_col_ = win_left_; ++generation_; break;
      case '\n': window_newline(); break;
      case '\a': break;
      case '\b':
        if (cur_col_ > win_left_) --cur_col_;
        ++generation_;
        break;
      default: put_window_cell(static_cast<uint8_t>(c)); break;
    }
  }
}

void Screen::cprintf(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return;
  cputs(std::string_view(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1));
}

void Screen::putglyph(uint8_t ch) { put_window_cell(ch); }

void Screen::put_window_cell(uint8_t ch) {
  set_cell(cur_col_, cur_row_, ch, attr_);
  if (++cur_col_ > win_right_) {
    cur_col_ = win_left_;
    window_newline();
  }
  ++generation_;
}

void Screen::window_newline() {
  if (cur_row_ < win_bottom_)
    ++cur_row_;
  else
    scroll_window();
  ++generation_;
}

void Screen::scroll_window() {
  for (int r = win_top_; r < win_bottom_; ++r)
    for (int c = win_left_; c <= win_right_; ++c) set_cell(c, r, cell(c, r + 1).ch, cell(c, r + 1).attr);
  for (int c = win_left_; c <= win_right_; ++c) set_cell(c, win_bottom_, ' ', attr_);
}

void Screen::stream(std::string_view text) {
  auto line_feed = [this] {
    if (cur_row_ < kRows) {
      ++cur_row_;
      return;
    }
    // The console scrolls the whole screen; the new bottom row takes the
    // colours of the row it replaces.
    for (int r = 1; r < kRows; ++r) cells_[r - 1] = cells_[r];
    for (auto& c : cells_[kRows - 1]) c.ch = ' ';
  };
  for (char c : text) {
    switch (c) {
      case '\r': cur_col_ = 1; break;
      case '\n': cur_col_ = 1; line_feed(); break;
      case '\a': break;
      default:
        set_cell(cur_col_, cur_row_, static_cast<uint8_t>(c), cell(cur_col_, cur_row_).attr);
        if (++cur_col_ > kCols) {
          cur_col_ = 1;
          line_feed();
        }
    }
    ++generation_;
  }
}

void Screen::set_cell(int col, int row, uint8_t ch, uint8_t attr) {
  Cell& c = cells_[row - 1][col - 1];
  if (c.ch == ch && c.attr == attr) return;
  c.ch = ch;
  c.attr = attr;
  ++generation_;
}

std::string Screen::row_text(int row) const {
  std::string s;
  s.reserve(kCols);
  for (const Cell& c : cells_[row - 1]) s.push_back(static_cast<char>(c.ch));
  return s;
}

}  // namespace t726
