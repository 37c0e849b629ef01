#include "editor/text_entry.h"

#include "image/layout.h"
#include "image/settings_table.h"

namespace t726 {

int TextField::image_byte(int k) const {
  return folder ? layout::title_byte(folder, k) : layout::hello_byte(k);
}

TextField FindTextField(Fields& f, int page, int item) {
  for (const Setting* s : PageSettings(page)) {
    if (s->item != item || s->kind != SettingKind::kText) continue;
    int16_t* chars = s->folder ? f.*kFolders[size_t(s->folder - 1)].title : f.po;
    return {chars, TextLength(*s), s->folder};
  }
  return {};
}

void StoreTextField(const TextField& field, Image& image) {
  for (int k = 0; k < field.length; ++k) image.data[field.image_byte(k)] = int16_t(field.chars[k] & 0xFF);
}

bool TypeCharacter(Session& s, uint8_t c) {
  EditorState& e = s.ed;
  TextField field = FindTextField(s.fields, e.Pagenum, e.item);
  if (field.chars == nullptr) return false;
  const int k = e.cux - e.cux0;
  if (k < 0 || k >= field.length) return true;
  s.screen.textcolor(kWhite);
  s.screen.gotoxy(e.cux, e.cuy);
  s.screen.putglyph(c);
  field.chars[k] = c;
  StoreTextField(field, s.image);
  if (e.cux < e.cux0 + e.cux1) ++e.cux;
  return true;
}

void DrawTextFields(Session& s) {
  s.screen.textcolor(kWhite);
  for (const Setting* text : PageSettings(s.ed.Pagenum)) {
    if (text->kind != SettingKind::kText) continue;
    TextField field = FindTextField(s.fields, s.ed.Pagenum, text->item);
    s.screen.gotoxy(text->col, text->row);
    // A raw cell per character: a control byte from a pager or a file
    // (0x0A, 0x0D, 0x08) must not move the cursor and wreck the page.
    for (int k = 0; k < field.length; ++k) s.screen.putglyph(uint8_t(field.chars[k]));
  }
}

}  // namespace t726
