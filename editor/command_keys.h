// F1-F4 in the editor: each runs its command and turns the outcome into the
// message row. Each saves the cursor first; the caller then runs the decode
// pass and redraws the page.
#pragma once

#include <string>

#include "editor/session.h"

namespace t726 {

void ReadCommand(Session& s);   // F2
void WriteCommand(Session& s);  // F1: write and verify
void SaveCommand(Session& s);   // F3
void LoadCommand(Session& s);   // F4

// What start-up and F2 say about a write that never finished, given its
// record's description (empty: none).
std::string InterruptedWriteMessage(const std::string& record);

}  // namespace t726
