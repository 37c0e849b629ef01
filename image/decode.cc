#include "image/decode.h"

#include <array>

#include "image/country.h"
#include "image/fixed_values.h"
#include "image/layout.h"
#include "image/settings.h"

namespace t726 {
namespace {

// Text positions an erased chip leaves at 0xFF.
void BlankErasedText(Image& image) {
  auto blank = [&](int i) {
    if (image.data[i] == 0xFF) image.data[i] = 0x20;
  };
  for (int i = layout::kTitleFirst; i <= layout::kTitleLast; ++i) blank(i);
  for (int k = 0; k < layout::kHelloLength; ++k) blank(layout::hello_byte(k));
}

}  // namespace

void ToScreenForm(Image& image) {
  // Blanks first, so an erased position stays a space for every country.
  BlankErasedText(image);
  PagerToScreen(image);
}

void Decode(Image& image, Fields& fields) {
  auto& d = image.data;

  ToScreenForm(image);

  for (const FixedValue& fv : kFixedValues) d[fv.byte] = int16_t((d[fv.byte] & fv.keep) | fv.set);

  // Every variable, the message types, folder flags and lengths and the
  // text arrays, as the settings table describes them.
  ReadFields(image, fields);

  StoreFolderTotal(d, fields);

  image.form = TextForm::kScreen;
}

}  // namespace t726
