// The message row, screen row 21, just below the editor window.
#pragma once

#include <string_view>

#include "editor/session.h"

namespace t726 {

// Cursor to window row 19, a carriage return and line feed through the
// stream, then the text without a line end: it starts in column 1 of the
// message row in the colours already there. Shown at once.
void PrintMessage(Session& s, std::string_view text);

}  // namespace t726
