// The two commands that keep the image in the save file and take it back.
#pragma once

#include "commands/outcome.h"
#include "image/fields.h"
#include "image/image.h"
#include "platform/files.h"

namespace t726 {

inline constexpr const char* kSaveFile = "medialp1.c";

// Byte 61 follows the folders, then the image goes to "medialp1.c" as shown.
CommandOutcome SaveImage(Files& files, Image& image, Fields& fields);

// Takes "medialp1.c" into `image` (screen form), or leaves `image` as it was
// when the file is missing, unreadable or damaged.
CommandOutcome LoadImage(Files& files, Image& image);

}  // namespace t726
