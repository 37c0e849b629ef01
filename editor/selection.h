// Selection fields: settings that take one of a few fixed values. Their
// rows in the settings table say which field variable and image bits each
// is, how the space bar steps it and how its value reads on screen; both the
// space bar and the drawing of a page work from them.
#pragma once

#include "editor/session.h"
#include "image/settings.h"

namespace t726 {

// The selection shown at `item` of `page`, or null.
const Setting* FindSelection(int page, int item);

// The space bar on the current item: steps a selection field whose left
// column the cursor is on, prints its new label there and writes the image.
// Returns false when the item is not a selection field.
bool StepSelection(Session& s);

// Draws every selection value of the current page at its item, light blue,
// normalising the variables first.
void DrawSelections(Session& s);

}  // namespace t726
