// The word file "eedata1.c": the record of the words a write sends.
#pragma once

#include <string>

#include "image/image.h"
#include "platform/files.h"

namespace t726 {

// Reads "eedata1.c" back ("%4X  ") and checks it holds exactly `words`, the
// words about to be programmed: the word file is the record of what is sent.
// False with *problem set when it is unreadable, short or different. Done
// before the port is touched, so a bad word file leaves cable and pager alone.
bool CheckWordFile(Files& files, const Words& words, std::string* problem);

}  // namespace t726
