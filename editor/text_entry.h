// Text fields: the twelve folder titles (page 1) and the hello message
// (page 2), typed over in place.
#pragma once

#include <cstdint>

#include "editor/session.h"

namespace t726 {

// A text field's characters and where they go in the image.
struct TextField {
  int16_t* chars = nullptr;  // nullptr: the item is no text field
  int length = 0;
  int folder = 0;            // 1-12 for a title, 0 for the hello message
  int image_byte(int k) const;
};

TextField FindTextField(Fields& f, int page, int item);

// Copies the whole field into the image, the two characters of every word
// exchanged.
void StoreTextField(const TextField& field, Image& image);

// Types `c` at the cursor of the current text field: echo, store, copy into
// the image, advance unless on the last position. Returns false when the
// item is not a text field.
bool TypeCharacter(Session& s, uint8_t c);

// Draws every text field of the current page, white, one raw cell per
// character.
void DrawTextFields(Session& s);

}  // namespace t726
