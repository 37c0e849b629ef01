#include "editor/message_row.h"

namespace t726 {

void PrintMessage(Session& s, std::string_view text) {
  s.screen.gotoxy(1, 19);
  s.screen.stream("\r\n");
  // The row holds 80 cells; a longer text would wrap and scroll the screen.
  s.screen.stream(text.substr(0, 80 - 1));
  s.present();
}

}  // namespace t726
