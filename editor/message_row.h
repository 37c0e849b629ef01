// The message row, screen row 21, just below the editor window.
#pragma once

#include <string>
#include <string_view>

#include "editor/session.h"

namespace t726 {

// The message row has 79 usable columns.
inline constexpr size_t kMessageWidth = 79;

// Cursor to window row 19, a carriage return and line feed through the
// stream, then the text without a line end: it starts in column 1 of the
// message row in the colours already there. Shown at once. A text longer
// than the row is shortened as FitMessage does.
void PrintMessage(Session& s, std::string_view text);

// The text as it fits the row: whole words dropped from the end, "..."
// where they went; never cut inside a word (unless one word alone is wider
// than the row). In "cause - advice" the cause gives way first, so what to
// do, or what became of the pager, stays whole.
std::string FitMessage(std::string_view text);

// "file: problem - outcome", where the problem gives way first: the reason
// in its closing parentheses ("cannot write (REASON)") loses words, then the
// problem, so the file and what happened stay whole.
std::string FileMessage(std::string_view file, std::string_view problem, std::string_view outcome);

}  // namespace t726
