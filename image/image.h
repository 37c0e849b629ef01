// The configuration image: the 256 bytes of the pager's EEPROM (128 words).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace t726 {

// Which form the text bytes (titles, hello message) are in. Images from the
// working image file or the pager are in pager form until a decode pass has
// translated them; the RUSSIAN shift is applied only then, so repeated
// passes never move a character twice.
enum class TextForm : uint8_t { kPager, kScreen };

// One byte value 0-255 per entry, indexed by image byte number: the one
// type every part holds an image's bytes in.
using ImageBytes = std::array<int16_t, 256>;

struct Image {
  static constexpr int kSize = 256;
  static constexpr int kWords = 128;
  ImageBytes data{};
  TextForm form = TextForm::kPager;

  uint16_t word(int k) const { return uint16_t((data[2 * k] & 0xFF) | ((data[2 * k + 1] & 0xFF) << 8)); }
  void set_word(int k, uint16_t w) {
    data[2 * k] = int16_t(w & 0xFF);
    data[2 * k + 1] = int16_t(w >> 8);
  }
};

// The 128 sixteen-bit words, as the EEPROM holds them.
using Words = std::array<uint16_t, Image::kWords>;

// The image whose words are `words` (in pager form).
inline Image ImageFromWords(const Words& words) {
  Image image;
  for (int k = 0; k < Image::kWords; ++k) image.set_word(k, words[size_t(k)]);
  return image;
}

}  // namespace t726
