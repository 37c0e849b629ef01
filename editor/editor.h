// The editor: its two pages and the key loop.
#pragma once

#include <cstdint>

#include "editor/session.h"

namespace t726 {

// Loads the working image file, decodes, draws page 1 and runs the key loop
// until Esc (returns 0) or a quit request from the keyboard (returns its
// status). The screen is cleared to black on the way out.
int DataInputC(Session& s, int16_t fang);

// Background black, whole screen as the window, cleared.
void ClearExit(Screen& screen);

}  // namespace t726
