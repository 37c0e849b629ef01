// The image text file readers on arbitrary bytes: whatever the file holds,
// every image entry stays a byte and a file the program writes reads back clean.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/image_file.h"

using namespace t726;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(bytes), size);

  Image image;
  ParseReport any = ParseImageAnyLength(text, image, 256);
  for (int16_t v : image.data)
    if (v < 0 || v > 0xFF) std::abort();
  if (any.numbers_read < 0 || any.numbers_read > 256) std::abort();

  int two[256] = {};
  ParseReport two_digit = ParseImageTwoDigit(text, two, 256);
  for (int v : two)
    if (v < 0 || v > 0xFF) std::abort();
  if (two_digit.numbers_read < 0 || two_digit.numbers_read > 256) std::abort();

  // What the program writes from any image must load silently and unchanged.
  for (HexCase c : {HexCase::kUpper, HexCase::kLower}) {
    Image back;
    if (!ParseImageAnyLength(FormatImage(image, c), back, 256).ok()) std::abort();
    if (back.data != image.data) std::abort();
  }
  return 0;
}
