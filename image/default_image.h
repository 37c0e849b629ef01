// The built-in default image, written to the working image file when it is missing.
#pragma once

#include <string>

#include "image/image.h"

namespace t726 {

Image DefaultImage();
// The default image file exactly as start-up writes it: lower-case digits for
// bytes 30 and 64-255, upper case for the others.
std::string DefaultImageFileText();

}  // namespace t726
