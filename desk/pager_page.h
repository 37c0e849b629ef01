// A pager: its state, capcodes, every setting of its last image by name,
// its history with the settings each event changed, and its images to
// download (as a raw .bin dump and as an image text file).
#pragma once

#include <string>

#include "desk/desk_call.h"
#include "image/image.h"

namespace t726 {

Answer PagerPage(DeskCall& call);  // parts: serial
// parts: serial, then "image" (its last image) or an event's id and
// "before" or "after"; then "bin" or "c".
Answer PagerImageDownload(DeskCall& call);

// The download's file: the image as a dump (`dump`) or an image text file.
std::string ImageFileContent(const Image& image, bool dump);

}  // namespace t726
