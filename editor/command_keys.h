// F1-F4 in the editor: each runs its command and turns the outcome into the
// message row. Each saves the cursor first; the caller then runs the decode
// pass and redraws the page.
#pragma once

#include "editor/session.h"

namespace t726 {

void ReadCommand(Session& s);   // F2
void WriteCommand(Session& s);  // F1: write and verify
void SaveCommand(Session& s);   // F3
void LoadCommand(Session& s);   // F4

}  // namespace t726
