#include "editor/selection.h"

#include "editor/items.h"

namespace t726 {

const Selection* FindSelection(int page, int item) {
  for (const Selection* sel : PageSelections(page))
    if (sel->item == item) return sel;
  return nullptr;
}

bool StepSelection(Session& s) {
  EditorState& e = s.ed;
  const Selection* sel = FindSelection(e.Pagenum, e.item);
  if (sel == nullptr) return false;
  if (e.cux != e.cux0) return true;
  int16_t& value = s.fields.*sel->field;
  value = StepValue(*sel, value);
  s.screen.gotoxy(e.cux, e.cuy);
  s.screen.cputs(LabelText(sel->step_labels, value));
  StoreSelection(*sel, value, s.image);
  return true;
}

void DrawSelections(Session& s) {
  s.screen.textcolor(kLightBlue);
  for (const Selection* sel : PageSelections(s.ed.Pagenum)) {
    int16_t& value = s.fields.*sel->field;
    value = NormalizeForDrawing(*sel, value);
    ItemPlace at = FindItem(s.ed.Pagenum, sel->item);
    s.screen.gotoxy(at.col, at.row);
    s.screen.cputs(LabelText(sel->draw_labels, value));
  }
}

}  // namespace t726
