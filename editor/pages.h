// Drawing a whole page: title bar, the page's fixed rows, the help lines and
// every value, from the field variables and the image.
#pragma once

#include "editor/session.h"

namespace t726 {

// Draws page Pagenum. Page 1 also composes ad1, ad4, ad5, ad6 from the image
// and puts the fixed status bits of the four shown groups back. Leaves the
// editor window active, text white.
void DrawPage(Session& s);

// Decode pass, drawing, cursor placement: how every page change and command
// comes back.
void Redraw(Session& s);

}  // namespace t726
