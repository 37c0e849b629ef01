// National characters of the folder titles (and for RUSSIAN the hello
// message): pager form <-> screen form, chosen by the whole of image byte 5.
#pragma once

#include "image/image.h"

namespace t726 {

// Pager form to screen form (the decode pass's translation step).
void PagerToScreen(Image& image);
// Screen form to pager form (the write command, just before programming).
void ScreenToPager(Image& image);

}  // namespace t726
