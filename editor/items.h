// The items of both pages: where each editable place sits, how wide it is
// and what kind of key handling it takes. Everything that needs an item's
// position (bounds, drawing, the handlers) reads it from here.
#pragma once

#include <cstdint>

#include "editor/session.h"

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

// The capcode items of page 1, in the order of kShownSlots ([1], [4], [5], [6]).
// Each group's MESSAGE, ACTIVE and tone-type items follow its capcode item.
inline constexpr int16_t kCapcodeItems[4] = {1, 22, 29, 36};
constexpr int16_t ToneTypeItem(int group, int function) {  // function 0-3 = A-D
  return int16_t(kCapcodeItems[group] + 3 + function);
}

// The four items of a folder (index 0-11 in kFolders): FD1-FD6 in the left
// half of the folder block, FD7-FDC in the right half, one row each.
enum class FolderColumn { kTitle, kState, kBeep, kLength };
constexpr int16_t FolderItem(int folder_index, FolderColumn column) {
  constexpr int16_t kLeftHalf[4] = {43, 49, 55, 61};
  constexpr int16_t kRightHalf[4] = {67, 73, 79, 85};
  const int16_t* half = folder_index < 6 ? kLeftHalf : kRightHalf;
  return int16_t(half[int(column)] + folder_index % 6);
}
constexpr int16_t kHelloItem = 112;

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
