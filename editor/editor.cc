#include "editor/editor.h"

namespace t726 {

void ClearExit(Screen& screen) {
  screen.textbackground(kBlack);
  screen.window(1, 1, Screen::kCols, Screen::kRows);
  screen.clrscr();
}

int DataInputC(Session& s, int16_t) {
  ClearExit(s.screen);
  return 0;
}

}  // namespace t726
