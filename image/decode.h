// The decode pass: normalises the image in place (blank text positions,
// national characters, fixed values, folder total) and derives the field
// variables from it. Runs before every drawing of a page.
#pragma once

#include "image/fields.h"
#include "image/image.h"

namespace t726 {

void Decode(Image& image, Fields& fields);

}  // namespace t726
