#include "editor/selection.h"

namespace t726 {
namespace {

// The value a selection holds as the page shows it: its field variable, or
// for a setting without one, its bits of the image, read the way the decode
// pass and a drawing would.
int16_t Current(const Session& s, const Setting& sel) {
  if (sel.field != nullptr) return s.fields.*sel.field;
  return NormalizeForDrawing(sel, ReadSelection(sel, s.image));
}

void Keep(Session& s, const Setting& sel, int16_t value) {
  if (sel.field != nullptr) s.fields.*sel.field = value;
}

}  // namespace

const Setting* FindSelection(int page, int item) {
  for (const Setting* sel : PageSelections(page))
    if (sel->item == item) return sel;
  return nullptr;
}

bool StepSelection(Session& s) {
  EditorState& e = s.ed;
  const Setting* sel = FindSelection(e.Pagenum, e.item);
  if (sel == nullptr) return false;
  if (e.cux != e.cux0) return true;
  const int16_t value = StepValue(*sel, Current(s, *sel));
  Keep(s, *sel, value);
  s.screen.gotoxy(e.cux, e.cuy);
  s.screen.cputs(LabelText(sel->step_labels, value));
  StoreSelection(*sel, value, s.image);
  return true;
}

void DrawSelections(Session& s) {
  s.screen.textcolor(kLightBlue);
  for (const Setting* sel : PageSelections(s.ed.Pagenum)) {
    const int16_t value = NormalizeForDrawing(*sel, Current(s, *sel));
    Keep(s, *sel, value);
    s.screen.gotoxy(sel->col, sel->row);
    s.screen.cputs(LabelText(sel->draw_labels, value));
  }
}

}  // namespace t726
