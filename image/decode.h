// The decode pass: normalises the image in place (blank text positions,
// national characters, fixed values, folder total) and derives the field
// variables from it. Runs before every drawing of a page.
#pragma once

#include "image/fields.h"
#include "image/image.h"

namespace t726 {

void Decode(Image& image, Fields& fields);

// The decode pass's first step alone: erased text positions blank, then the
// national characters in screen form. The bytes stay as they are otherwise.
void ToScreenForm(Image& image);

}  // namespace t726
