// The items of both pages, from the settings table: where each editable
// place sits, how wide it is and what kind of key handling it takes.
// Everything that needs an item's position (bounds, drawing, the handlers,
// the arrow keys) reads it from here.
#pragma once

#include <cstdint>
#include <span>

#include "editor/session.h"
#include "image/settings.h"

namespace t726 {

enum class ItemKind : uint8_t {
  kNone,       // no such item on this page
  kCapcode,    // seven digits, typed or stepped with F6/F7
  kSelection,  // the space bar steps a cycle
  kText,       // typed characters
  kFixed,      // shown, never made current
};

struct ItemPlace {
  int16_t row = 0;    // window row
  int16_t col = 0;    // left column
  int16_t width = 0;  // extra width: the item covers col .. col + width
  ItemKind kind = ItemKind::kNone;
};

struct PageItem {
  int16_t item = 0;
  ItemPlace at;
};

// Every item of page `page` (1 or 2), the settings in the table's order.
std::span<const PageItem> PageItems(int page);

// Where `item` sits on page `page` (1 or 2); kind kNone when the page has no
// such item (numbers 8-21 and anything out of range).
ItemPlace FindItem(int page, int item);

// Sets cux0 and cux1 from Pagenum and item. An item the page does not have
// leaves them as they are.
void SetItemBounds(EditorState& e);

// After a drawing: back to the saved position when there is one, otherwise
// to the first item of the page.
void PlaceCursor(EditorState& e);

}  // namespace t726
