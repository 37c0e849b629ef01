// Cursor movement with the four arrow keys.
#pragma once

#include "editor/session.h"

namespace t726 {

enum class Arrow { kLeft, kRight, kUp, kDown };

// Moves the cursor for one arrow key. Left and Right first move inside the
// current field and leave it only past its edge; Up and Down always change
// the item. cux0 and cux1 must describe the current item.
void MoveCursor(EditorState& e, Arrow arrow);

}  // namespace t726
