#include "editor/items.h"

#include <array>
#include <span>

namespace t726 {
namespace {

// A run of consecutive items, one per window row from `row` down.
struct ItemRun {
  int16_t first, last;
  int16_t row, col, width;
  ItemKind kind;
};

using K = ItemKind;

// Page 1: four capcode groups of seven items (capcode, the MESSAGE and
// ACTIVE rows, tone types A-D), then the two halves of the folder block.
// Numbers 8-21 would belong to groups [2] and [3], which are not shown.
constexpr std::array<ItemRun, 20> kPage1{{
    {1, 1, 2, 10, 6, K::kCapcode},   {2, 3, 3, 10, 0, K::kFixed},   {4, 7, 5, 10, 0, K::kSelection},
    {22, 22, 2, 28, 6, K::kCapcode}, {23, 24, 3, 28, 0, K::kFixed}, {25, 28, 5, 28, 0, K::kSelection},
    {29, 29, 2, 50, 6, K::kCapcode}, {30, 31, 3, 50, 0, K::kFixed}, {32, 35, 5, 50, 0, K::kSelection},
    {36, 36, 2, 68, 6, K::kCapcode}, {37, 38, 3, 68, 0, K::kFixed}, {39, 42, 5, 68, 0, K::kSelection},
    {43, 48, 11, 10, 9, K::kText},   // FD1-FD6 titles
    {49, 54, 11, 22, 0, K::kSelection},  // state
    {55, 60, 11, 28, 0, K::kSelection},  // beep
    {61, 66, 11, 33, 0, K::kSelection},  // length
    {67, 72, 11, 50, 9, K::kText},   // FD7-FDC titles
    {73, 78, 11, 62, 0, K::kSelection},
    {79, 84, 11, 68, 0, K::kSelection},
    {85, 90, 11, 73, 0, K::kSelection},
}};

// Page 2: the left column, the hello message, the right column.
constexpr std::array<ItemRun, 3> kPage2{{
    {101, 111, 2, 20, 0, K::kSelection},
    {112, 112, 13, 20, 13, K::kText},
    {113, 123, 2, 59, 0, K::kSelection},
}};

std::span<const ItemRun> PageItems(int page) {
  if (page == 1) return kPage1;
  if (page == 2) return kPage2;
  return {};
}

}  // namespace

ItemPlace FindItem(int page, int item) {
  for (const ItemRun& r : PageItems(page))
    if (item >= r.first && item <= r.last)
      return {int16_t(r.row + (item - r.first)), r.col, r.width, r.kind};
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
  const ItemRun& start = PageItems(e.Pagenum == 2 ? 2 : 1).front();
  e.item = start.first;
  e.cux = start.col;
  e.cuy = start.row;
  e.cux0 = start.col;
  e.cux1 = 0;
}

}  // namespace t726
