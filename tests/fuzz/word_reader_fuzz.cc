// The word file reader on arbitrary bytes, and the word file the program
// writes read back word for word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/image_file.h"

using namespace t726;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  uint16_t words[128] = {};
  ParseReport r = ParseWords(text, words, 128);
  if (r.numbers_read < 0 || r.numbers_read > 128) std::abort();

  Image image;
  for (int k = 0; k < 128; ++k) image.set_word(k, words[k]);
  uint16_t back[128] = {};
  if (!ParseWords(FormatWords(image), back, 128).ok()) std::abort();
  for (int k = 0; k < 128; ++k)
    if (back[k] != words[k]) std::abort();
  return 0;
}
