#include "editor/items.h"

#include <array>
#include <vector>

namespace t726 {
namespace {

ItemKind KindOf(const Setting& s) {
  switch (s.kind) {
    case SettingKind::kCapcode: return ItemKind::kCapcode;
    case SettingKind::kText: return ItemKind::kText;
    default: return ItemKind::kSelection;
  }
}

// The items of a page: every row the settings table places on it, and
// under each capcode the MESSAGE and ACTIVE rows, which are shown but are
// no setting.
std::vector<PageItem> Collect(int page) {
  std::vector<PageItem> items;
  for (const Setting* s : PageSettings(page)) {
    items.push_back({s->item, {s->row, s->col, s->width, KindOf(*s)}});
    if (s->kind != SettingKind::kCapcode) continue;
    for (int16_t k = 1; k < kGroupTypeOffset; ++k)
      items.push_back({int16_t(s->item + k), {int16_t(s->row + k), s->col, 0, ItemKind::kFixed}});
  }
  return items;
}

}  // namespace

std::span<const PageItem> PageItems(int page) {
  static const std::array<std::vector<PageItem>, 3> pages = {{{}, Collect(1), Collect(2)}};
  if (page == 1 || page == 2) return pages[size_t(page)];
  return {};
}

ItemPlace FindItem(int page, int item) {
  for (const PageItem& p : PageItems(page))
    if (p.item == item) return p.at;
  return {};
}

void SetItemBounds(EditorState& e) {
  ItemPlace p = FindItem(e.Pagenum, e.item);
  if (p.kind == ItemKind::kNone) return;
  e.cux0 = p.col;
  e.cux1 = p.width;
}

void PlaceCursor(EditorState& e) {
  if (e.savex != 0) {
    e.cux = e.savex;
    e.cuy = e.savey;
    return;
  }
  const Setting& start = *PageSettings(e.Pagenum == 2 ? 2 : 1).front();
  e.item = start.item;
  e.cux = start.col;
  e.cuy = start.row;
  e.cux0 = start.col;
  e.cux1 = 0;
}

}  // namespace t726
