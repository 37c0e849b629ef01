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

// DataInputC in its two halves, so that a test can look at the state
// between keys. EnterEditor loads "medialp.c" (or the default image when it
// cannot be read), decodes, draws page 1, shows any load message and places
// the cursor.
void EnterEditor(Session& s, int16_t fang);

enum class KeyOutcome { kContinue, kEsc, kQuit };
// One pass of the key loop: show the cursor, read a key, blank the message
// row, refresh the record checksums, set the item bounds, dispatch.
KeyOutcome EditorKey(Session& s);

}  // namespace t726
