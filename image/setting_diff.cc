#include "image/setting_diff.h"

#include <array>
#include <cstdio>

#include "image/layout.h"
#include "image/setting_changes.h"
#include "image/settings.h"

namespace t726 {

namespace {

// The lines of the settings that read differently in `a` and `b` (raw
// images); with `bytes`, also "byte N: AA -> BB" for every byte of the first
// `compared` whose differing bits no differing setting accounts for.
std::string DiffLines(const Image& a, const Image& b, int compared, bool bytes) {
  const Image va = ScreenView(a), vb = ScreenView(b);
  // Text in two forms is compared as the screen shows it.
  const bool same_form = a.form == b.form;
  std::array<int, Image::kSize> differ{}, explained{};
  for (int i = 0; i < Image::kSize; ++i)
    differ[size_t(i)] = same_form ? (a.data[size_t(i)] ^ b.data[size_t(i)]) & 0xFF
                                  : (va.data[size_t(i)] ^ vb.data[size_t(i)]) & 0xFF;
  std::string out;
  const Setting* checksums = nullptr;
  for (const Setting& s : Settings()) {
    if (s.kind == SettingKind::kChecksums) {
      checksums = &s;
      continue;
    }
    const std::string ta = SettingText(s, va), tb = SettingText(s, vb);
    if (ta == tb) continue;
    out += std::string(s.name) + ": " + ta + " -> " + tb + "\n";
    const Footprint f = SettingFootprint(s);
    for (int k = 0; k < f.count; ++k) explained[size_t(f.byte[k])] |= f.mask[k] & 0xFF;
  }
  if (checksums) {
    const std::string ta = SettingText(*checksums, va), tb = SettingText(*checksums, vb);
    if (ta != tb) out += "checksums: " + ta + " -> " + tb + "\n";
    // A record's checksum byte follows the settings in it.
    for (int r = 0; r < layout::kRecords; ++r) {
      bool record_changed = ta != tb;
      for (int i = 16 * r; i < 16 * r + 16; ++i) record_changed = record_changed || explained[size_t(i)] != 0;
      if (record_changed) explained[size_t(layout::checksum_byte(r))] = 0xFF;
    }
  }
  if (!bytes) return out;
  for (int i = 0; i < compared && i < Image::kSize; ++i)
    if (differ[size_t(i)] & ~explained[size_t(i)]) {
      char line[40];
      std::snprintf(line, sizeof line, "byte %d: %02X -> %02X\n", i, unsigned(a.data[size_t(i)] & 0xFF),
                    unsigned(b.data[size_t(i)] & 0xFF));
      out += line;
    }
  return out;
}

}  // namespace

std::string FormatDiff(const Image& a, const Image& b, int compared) { return DiffLines(a, b, compared, true); }

std::string DiffSettings(const Image& before, const Image& after) {
  return DiffLines(before, after, Image::kSize, false);
}

}  // namespace t726
