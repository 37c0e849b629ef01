#include "image/country.h"

#include <array>

#include "image/layout.h"

namespace t726 {
namespace {

constexpr int kEnglishUk = 1;
constexpr int kRussian = 2;

// Pager code of each national character, per country 1..6 (0 = no rule).
// RUSSIAN (column 2) has no table: its characters move by fixed offsets.
// Every pager code is 0xA0 or above and every screen character below 0x80,
// so a byte can match at most one row in either direction.
struct NationalChar {
  int16_t screen;
  std::array<int16_t, 7> pager;  // indexed by country byte
};

constexpr std::array<NationalChar, 11> kNationalChars{{
    //          -   UK    RU  SPAN  FREN  GERM  ITAL
    {0x23, {0, 0xA0, 0, 0xAE, 0xA0, 0x00, 0x00}},
    {0x40, {0, 0x00, 0, 0x00, 0xA6, 0xBD, 0x00}},
    {0x5B, {0, 0x00, 0, 0xA1, 0xB9, 0xAF, 0xB9}},
    {0x5C, {0, 0x00, 0, 0xC5, 0xA8, 0xBA, 0xA8}},
    {0x5D, {0, 0x00, 0, 0xC1, 0xBD, 0xBB, 0xA3}},
    {0x5E, {0, 0x00, 0, 0xAA, 0x00, 0x00, 0x00}},
    {0x60, {0, 0x00, 0, 0xBC, 0x00, 0x00, 0xB8}},
    {0x7B, {0, 0x00, 0, 0xA8, 0xA3, 0xA5, 0xA6}},
    {0x7C, {0, 0x00, 0, 0xC4, 0xB8, 0xB5, 0xB6}},
    {0x7D, {0, 0x00, 0, 0xBB, 0xAB, 0xA2, 0xAB}},
    {0x7E, {0, 0x00, 0, 0xA2, 0xC2, 0xBE, 0xAE}},
}};

// The whole byte selects the translation: 0x81 shows ENGLISH (UK) in the
// editor but the pager firmware compares all eight bits, so it translates nothing.
bool HasTable(int16_t country) {
  return country == kEnglishUk || (country >= 3 && country <= 6);
}

void TranslateTitles(Image& image, bool to_screen) {
  const int16_t country = image.data[layout::kCountryByte];
  for (int i = layout::kTitleFirst; i <= layout::kTitleLast; ++i) {
    int16_t& b = image.data[i];
    for (const NationalChar& nc : kNationalChars) {
      const int16_t code = nc.pager[country];
      if (code == 0) continue;
      if (to_screen && b == code) { b = nc.screen; break; }
      if (!to_screen && b == nc.screen) { b = code; break; }
    }
  }
}

}  // namespace

void PagerToScreen(Image& image) {
  const int16_t country = image.data[layout::kCountryByte];
  if (HasTable(country)) {
    TranslateTitles(image, /*to_screen=*/true);
  } else if (country == kRussian && image.form == TextForm::kPager) {
    // Only an image fresh from the pager or a pager-form file is shifted: a
    // second shift would move a character that is already in screen form.
    for (int i = layout::kTitleFirst; i <= layout::kTitleLast; ++i)
      if (image.data[i] >= 0x80) image.data[i] = int16_t(image.data[i] - 0x20);
    for (int k = 0; k < layout::kHelloLength; ++k) {
      int16_t& b = image.data[layout::hello_byte(k)];
      if (b <= 0x1F) b = int16_t(b + 0x61);
    }
  }
  image.form = TextForm::kScreen;
}

void ScreenToPager(Image& image) {
  const int16_t country = image.data[layout::kCountryByte];
  if (HasTable(country)) {
    TranslateTitles(image, /*to_screen=*/false);
  } else if (country == kRussian) {
    // Titles: 0xE0 and above cannot come from the screen-form shift (it
    // yields at most 0xDF) and would leave the byte range, so they stay.
    for (int i = layout::kTitleFirst; i <= layout::kTitleLast; ++i)
      if (image.data[i] >= 0x60 && image.data[i] <= 0xDF) image.data[i] = int16_t(image.data[i] + 0x20);
    // Hello message: the whole range the read side produces (0x61-0x80) goes
    // back, so pager codes 0x00-0x1F survive a read followed by a write.
    for (int k = 0; k < layout::kHelloLength; ++k) {
      int16_t& b = image.data[layout::hello_byte(k)];
      if (b >= 0x61 && b <= 0x80) b = int16_t(b - 0x61);
    }
  }
  image.form = TextForm::kPager;
}

}  // namespace t726
