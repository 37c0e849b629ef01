#include "editor/navigation.h"

#include <span>
#include <vector>

#include "editor/items.h"
#include "image/settings_rows.h"
#include "image/settings_table.h"

namespace t726 {
namespace {

// Moves the form's geometry does not give, by setting name: the state and
// length columns of the top folder row lead up into TONE D of the capcode
// group to their left, and Right past capcode [6]'s last digit goes back to
// its first.
struct Jump {
  consteval Jump(Arrow a, const char* f, const char* t) : arrow(a), from(SettingNamed(f)), to(SettingNamed(t)) {}
  Arrow arrow;
  const Setting& from;
  const Setting& to;
};
constexpr Jump kJumps[] = {
    {Arrow::kUp, "fd1_state", "capcode1_tone_d"},  {Arrow::kUp, "fd1_length", "capcode4_tone_d"},
    {Arrow::kUp, "fd7_state", "capcode5_tone_d"},  {Arrow::kUp, "fd7_length", "capcode6_tone_d"},
    {Arrow::kRight, "capcode6", "capcode6"},
};

const PageItem* Find(std::span<const PageItem> items, int item) {
  for (const PageItem& p : items)
    if (p.item == item) return &p;
  return nullptr;
}

const PageItem* Jumped(std::span<const PageItem> items, int page, int item, Arrow arrow) {
  struct ItemJump {
    Arrow arrow;
    int16_t page, from, to;
  };
  static const std::vector<ItemJump> jumps = [] {
    std::vector<ItemJump> out;
    for (const Jump& j : kJumps) {
      out.push_back({j.arrow, j.from.page, j.from.item, j.to.item});
    }
    return out;
  }();
  for (const ItemJump& j : jumps)
    if (j.arrow == arrow && j.page == page && j.from == item) return Find(items, j.to);
  return nullptr;
}

// How far `to` lies from `from` in the arrow's direction: in the same row
// for Left and Right, in the same column for Up and Down; 0 when not there.
int Distance(const ItemPlace& from, const ItemPlace& to, Arrow arrow) {
  int d = 0;
  switch (arrow) {
    case Arrow::kLeft: d = to.row == from.row ? from.col - to.col : 0; break;
    case Arrow::kRight: d = to.row == from.row ? to.col - from.col : 0; break;
    case Arrow::kUp: d = to.col == from.col ? from.row - to.row : 0; break;
    case Arrow::kDown: d = to.col == from.col ? to.row - from.row : 0; break;
  }
  return d > 0 ? d : 0;
}

// The nearest item the cursor may stand on in the arrow's direction.
const PageItem* Neighbour(std::span<const PageItem> items, const ItemPlace& here, Arrow arrow) {
  const PageItem* best = nullptr;
  int best_distance = 0;
  for (const PageItem& p : items) {
    if (p.at.kind == ItemKind::kFixed) continue;
    const int d = Distance(here, p.at, arrow);
    if (d == 0 || (best != nullptr && d >= best_distance)) continue;
    best = &p;
    best_distance = d;
  }
  return best;
}

// Leaves the current item for `arrow`: onto the jump's or the neighbour's
// first column, or, with none there, back onto the item itself (Left and
// Right at the edge the cursor just crossed, Up and Down at its first
// column). An item the page does not have only undoes the step.
void Leave(EditorState& e, Arrow arrow) {
  const std::span<const PageItem> items = PageItems(e.Pagenum);
  const PageItem* current = Find(items, e.item);
  if (current == nullptr) {
    if (arrow == Arrow::kLeft) ++e.cux;
    if (arrow == Arrow::kRight) --e.cux;
    return;
  }
  const PageItem* next = Jumped(items, e.Pagenum, e.item, arrow);
  if (next == nullptr) next = Neighbour(items, current->at, arrow);
  if (next == nullptr) {
    e.cux = arrow == Arrow::kRight ? int16_t(current->at.col + current->at.width) : current->at.col;
    e.cuy = current->at.row;
    return;
  }
  e.item = next->item;
  e.cux = next->at.col;
  e.cuy = next->at.row;
}

}  // namespace

void MoveCursor(EditorState& e, Arrow arrow) {
  switch (arrow) {
    case Arrow::kLeft:
      if (--e.cux >= e.cux0) return;  // still inside a capcode or a title
      break;
    case Arrow::kRight:
      if (++e.cux <= e.cux0 + e.cux1) return;
      break;
    case Arrow::kUp:
    case Arrow::kDown: break;
  }
  Leave(e, arrow);
}

}  // namespace t726
