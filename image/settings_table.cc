#include "image/settings_table.h"

#include <array>
#include <vector>

#include "image/fixed_values.h"
#include "image/settings_rows.h"

namespace t726 {
namespace {
using namespace settings_rows;

constexpr int Length(const char* t) {
  // Counted by hand because std::strlen cannot be used in a constant expression.
  int n = 0;
  while (t[n] != '\0') ++n;
  return n;
}

// A caption starts at column 1 or 41 and ends in ": " just before its value.
constexpr bool CaptionFits(const Setting& s) {
  if (s.caption == nullptr) return true;
  // The two columns before the value hold the colon and the blank. "LOW BATTERY ALERT" has 17
  // characters and fits exactly, as 1 + 17 = 18 equals 20 - 2; one more would stop the build.
  return CaptionColumn(s.col) + Length(s.caption) <= s.col - 2;
}

constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  // The walk stops at the first difference or at the end of the first text, so the two are the
  // same only if both have ended: "pll" against "pll_type" stops at an end mark facing an
  // underscore. Comparing the pointers would not compare the texts.
  return *a == *b;
}

// Checks a mistyped row would slip past: names, items and places unique,
// a shown row on its page's grid, a selection with its bits and labels.
constexpr bool RowsAreConsistent() {
  for (size_t i = 0; i < kSettings.size(); ++i) {
    const Setting& a = kSettings[i];
    if (a.name == nullptr) return false;  // a row left unfilled
    // A row has both a page and an item number or neither.
    if ((a.page == 0) != (a.item == 0)) return false;
    // Both row limits are allowed values, and so is column 80 as the last one used, since col +
    // width is the final column itself.
    if (a.page != 0 && (a.row < kFormRows[0] || a.row > kFormRows[1] || a.col < 1 || a.col + a.width > kFormCols))
      return false;
    if (!CaptionFits(a)) return false;
    if (a.page == 0 && !a.read_only) return false;  // nothing but a page changes a setting
    // A read bit outside the mask would be one that a store never writes, so an edit could read
    // back as something else. Without a mask or drawn labels a selection could be neither stored
    // nor shown.
    if (a.kind == K::kSelection && (a.mask == 0 || (a.read_mask & ~a.mask) != 0 || a.draw_labels.empty()))
      return false;
    // Starting after row i compares each pair once and never a row with itself.
    for (size_t j = i + 1; j < kSettings.size(); ++j) {
      const Setting& b = kSettings[j];
      if (SameName(a.name, b.name)) return false;
      // Items and places need to differ only within a page; pages 1 and 2 may use the same row and
      // column.
      if (a.page != 0 && a.page == b.page && (a.item == b.item || (a.row == b.row && a.col == b.col)))
        return false;
    }
  }
  return true;
}
static_assert(RowsAreConsistent(),
              "a row of the settings table is incomplete, off the form or repeats another's name or place");

// No two settings a page changes share a bit, and the decode pass fixes no
// bit of theirs: an edit must survive the next redraw.
constexpr bool EditableBitsAreOwned() {
  for (size_t i = 0; i < kSettings.size(); ++i) {
    const Setting& a = kSettings[i];
    // Read-only rows are passed over, here and in the inner loop, because no edit writes them;
    // they may share bits with other rows.
    if (a.read_only) continue;
    // A footprint lists bytes and masks, so selections, capcodes and text are compared alike.
    // Melody and the alert duration share byte 4 but pass, since 0x10 & 0x40 is 0.
    const Footprint fa = SettingFootprint(a);
    for (int x = 0; x < fa.count; ++x) {
      for (const FixedValue& fv : kFixedValues)
        if (fv.byte == fa.byte[x] && (FixedBits(fv) & fa.mask[x]) != 0) return false;
      for (size_t j = i + 1; j < kSettings.size(); ++j) {
        if (kSettings[j].read_only) continue;
        const Footprint fb = SettingFootprint(kSettings[j]);
        for (int y = 0; y < fb.count; ++y)
          if (fb.byte[y] == fa.byte[x] && (fb.mask[y] & fa.mask[x]) != 0) return false;
      }
    }
  }
  return true;
}
static_assert(EditableBitsAreOwned(), "a setting's bits are another's or fixed by the decode pass");

std::vector<const Setting*> RowsOf(int page, bool selections_only) {
  // The pointers keep the table's order: for page 2 that is left column, right column, row by row,
  // with the hello message last.
  std::vector<const Setting*> rows;
  for (const Setting& s : kSettings)
    if (s.page == page && (!selections_only || s.kind == K::kSelection)) rows.push_back(&s);
  return rows;
}

}  // namespace

std::span<const Setting> Settings() { return kSettings; }

const Setting* FindSetting(std::string_view name) {
  // One name gives one address, which ApplySettingChanges relies on to find a setting given twice.
  // Case counts here, and ParseSettingChange lowers the typed name first, so a name in the table
  // must be in lower case to be found from the shell.
  for (const Setting& s : kSettings)
    if (name == s.name) return &s;
  return nullptr;
}

std::span<const Setting* const> PageSelections(int page) {
  // Place 0 is empty so that the page number can be the index. The lists are built on the first
  // call and kept, so the spans returned stay valid.
  static const std::array<std::vector<const Setting*>, 3> pages = {{{}, RowsOf(1, true), RowsOf(2, true)}};
  // Other page numbers get an empty span, including 0, which marks the settings that no page
  // shows.
  if (page == 1 || page == 2) return pages[size_t(page)];
  return {};
}

std::span<const Setting* const> PageSettings(int page) {
  // Kept apart from the lists in PageSelections because these also hold the capcodes and the text
  // fields.
  static const std::array<std::vector<const Setting*>, 3> pages = {{{}, RowsOf(1, false), RowsOf(2, false)}};
  if (page == 1 || page == 2) return pages[size_t(page)];
  return {};
}

}  // namespace t726
