#include "image/identity.h"

#include "image/settings.h"
#include "image/settings_rows.h"

namespace t726 {
namespace {

// Calls `each(byte, mask)` for every identity byte and the bits it holds.
template <typename F>
void ForEachIdentityBit(F each) {
  for (const Setting& s : Settings()) {
    if (!s.identity) continue;
    const Footprint f = SettingFootprint(s);
    for (int i = 0; i < f.count; ++i) each(f.byte[i], int16_t(f.mask[i] & 0xFF));
  }
}

}  // namespace

bool IdentityErased(const Image& image) {
  bool erased = true;
  ForEachIdentityBit([&](int byte, int16_t mask) { erased = erased && (image.data[byte] & mask) == mask; });
  return erased;
}

bool SameIdentity(const Image& a, const Image& b) {
  bool same = true;
  ForEachIdentityBit([&](int byte, int16_t mask) { same = same && (a.data[byte] & mask) == (b.data[byte] & mask); });
  return same;
}

void TakeIdentity(const Image& from, Image& into) {
  ForEachIdentityBit([&](int byte, int16_t mask) {
    into.data[byte] = int16_t((into.data[byte] & ~mask & 0xFF) | (from.data[byte] & mask));
  });
}

std::string SerialNumber(const Image& image) { return SettingText(SettingNamed("serial_number"), image); }

}  // namespace t726
