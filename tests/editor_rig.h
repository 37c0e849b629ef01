// An editor on in-memory fakes, started on the default image, for the
// editor tests.
#pragma once

#include <string>

#include "editor/editor.h"
#include "editor/items.h"
#include "editor/session.h"
#include "eeprom/link.h"
#include "image/default_image.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "terminal/keyboard.h"
#include "cable/recording_port.h"
#include "terminal/screen.h"

namespace t726 {

struct EditorRig {
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  VirtualClock clock;
  RecordingPort port;
  Link link{port, clock};
  Session s{screen, keys, files, clock, link};

  EditorRig() { files.files["medialp.c"] = DefaultImageFileText(); }

  void Enter(int16_t fang = kFullMode) { EnterEditor(s, fang); }

  // Handles every scripted key; false when one of them was Esc.
  bool Run() {
    while (!keys.empty())
      if (EditorKey(s) == KeyOutcome::kEsc) return false;
    return true;
  }
  void Press(int extended_code) {
    keys.press(extended_code);
    Run();
  }
  void Type(std::string_view text) {
    keys.type(text);
    Run();
  }

  // Puts the cursor on the first column of `item` of the current page.
  void Goto(int item) {
    ItemPlace at = FindItem(s.ed.Pagenum, item);
    s.ed.item = int16_t(item);
    s.ed.cux = at.col;
    s.ed.cuy = at.row;
  }

  // Text of screen row `row` (1-25), columns `col` onwards, `n` cells.
  std::string Text(int row, int col, int n) const { return screen.row_text(row).substr(col - 1, n); }
  // The same in window coordinates (window row r is screen row r + 1).
  std::string At(int col, int window_row, int n) const { return Text(window_row + 1, col, n); }
};

}  // namespace t726
