// Every setting of the image, by name, in one table: its bytes and mask or
// encoding, its values and labels (as a page draws them and as the space bar
// prints them), where a page shows it (page, item, row, column, width and
// the caption left of it) and whether anything may change it. The decode
// pass, the page drawing, the cursor moves, the space bar and the shell's
// show, diff and set all read this table; a setting is one row.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/fields.h"
#include "image/layout.h"

namespace t726 {

// Page 1's capcode items, in the order of kShownSlots ([1], [4], [5], [6]);
// each group's MESSAGE and ACTIVE rows follow its capcode item, then its
// tone types A-D, one window row each.
inline constexpr int16_t kCapcodeItems[4] = {1, 22, 29, 36};
inline constexpr int16_t kGroupTypeOffset = 3;  // TONE A, below MESSAGE and ACTIVE

enum class StepRule : uint8_t {
  kToggle,        // the "on" value <-> 0
  kToggleAnySet,  // any set value -> 0, 0 -> the "on" value (page 1)
  kAddMask,       // add the step, keep the field's bits
  kBaudRate,      // 0, 2, 3 (code 1 is taken as 2)
  kAntIcon,       // 0, 16, 48 (32 is taken as 48)
  kRangeTime,     // 1-15 (0 is taken as 1)
  kRepeatTime,    // 16, 32, 48, 64 (0 is taken as 16)
  kCountry,       // 0-6 (7 is taken as 0)
  kFolderLength,  // 1-5
};

// How a value reads: a name per value (names[value / unit]; a missing or
// null name prints nothing), or a number printed with `format`.
struct Labels {
  const char* const* names = nullptr;
  int count = 0;
  int unit = 1;
  const char* format = nullptr;  // of (value >> shift) * scale
  int shift = 0;
  int scale = 1;
  constexpr bool empty() const { return names == nullptr && format == nullptr; }
};

template <size_t N>
constexpr Labels Names(const char* const (&names)[N], int unit) {
  return {.names = names, .count = int(N), .unit = unit};
}
constexpr Labels Number(const char* format, int shift = 0, int scale = 1) {
  return {.format = format, .shift = shift, .scale = scale};
}

enum class StoreRule : uint8_t {
  kBits,       // the field's bits of the byte are replaced
  kWholeByte,  // the byte becomes the value (COUNTRY)
};

enum class SettingKind : uint8_t {
  kSelection,  // a bit field with a few fixed values
  kCapcode,    // 21 bits over bytes s+0, s+3 and s+2 of a slot
  kText,       // characters, two to a word with the pair exchanged
  kDigits,     // BCD digits, high nibble first, from `byte` downwards
  kCount,      // 16-bit number, low byte at `byte`
  kChecksums,  // the state of the five record checksums
};

// How show --json gives the value: a number only where the text is one.
enum class JsonKind : uint8_t { kString, kNumber };

struct Setting {
  const char* name = nullptr;  // the name scripts use
  SettingKind kind = SettingKind::kSelection;
  // Where a page shows it, in window coordinates: the item covers columns
  // col .. col + width of its row. Page 0: no page shows it.
  int16_t page = 0;
  int16_t item = 0;
  int16_t row = 0;
  int16_t col = 0;
  int16_t width = 0;
  // Drawn as "CAPTION   : " from the first column of its half of the page
  // (1 or 41) up to its value; null where the row's caption belongs to a
  // setting further left.
  const char* caption = nullptr;
  bool read_only = false;
  // One of the pager's own settings (serial number, receiver, synthesiser,
  // password): a write keeps the pager's unless told to clone the image's.
  bool identity = false;
  JsonKind json = JsonKind::kString;
  // kSelection: field = (byte AND read_mask) as the variable holds it; the
  // space bar's value goes back as (variable << shift) under `mask`.
  // The editor's variable; null when none: the editor then works on the
  // setting's bits of the image itself.
  FieldPtr field = nullptr;
  int byte = 0;              // also the first byte of kDigits and kCount
  int16_t mask = 0;
  int16_t read_mask = 0;     // left 0 in a row: the whole mask
  int shift = 0;
  StepRule rule = StepRule::kToggle;
  int16_t step = 0;          // toggles: the "on" value; add-and-mask: the step
  Labels step_labels = {};   // printed by the space bar; left empty in a row: draw_labels
  Labels draw_labels = {};   // printed by a drawing of the page
  StoreRule store = StoreRule::kBits;
  // kCapcode: the slot's base byte.
  int slot = 0;
  // kText: folder 1-12, or 0 for the hello message.
  int folder = 0;
  // kDigits: number of digits, and how many come before the decimal point
  // (0: none); `low_first` starts with the low nibble of `byte`.
  int digits = 0;
  int point = 0;
  bool low_first = false;
};

// The whole table: page 1 (capcode groups, then folders), page 2 row by row,
// then the settings no page shows.
std::span<const Setting> Settings();
const Setting* FindSetting(std::string_view name);

// The selection rows a page shows, in the table's order.
std::span<const Setting* const> PageSelections(int page);
// Every row a page shows, in the table's order; the first is where the
// cursor starts.
std::span<const Setting* const> PageSettings(int page);

// Where a shown setting's caption starts: the first column of its half of
// the page. The caption ends in ": " on the two columns before the value.
constexpr int16_t CaptionColumn(int16_t col) { return col > 40 ? 41 : 1; }

// Where a text setting's character k (0 first) sits in the image.
constexpr int TextLength(const Setting& s) { return s.folder ? layout::kTitleLength : layout::kHelloLength; }
constexpr int TextByte(const Setting& s, int k) {
  return s.folder ? layout::title_byte(s.folder, k) : layout::hello_byte(k);
}
// Digit k of a digits setting: its byte and the shift of its nibble there.
struct DigitPlace {
  int byte;
  int shift;
};
constexpr DigitPlace DigitAt(const Setting& s, int k) {
  const int nibble = k + (s.low_first ? 1 : 0);
  return {s.byte - nibble / 2, nibble % 2 == 0 ? 4 : 0};
}

// The image bytes `s` occupies, each with the bits it owns.
struct Footprint {
  int count = 0;
  int byte[16] = {};
  int16_t mask[16] = {};
};
constexpr Footprint SettingFootprint(const Setting& s) {
  Footprint f;
  auto add = [&f](int byte, int16_t mask) {
    f.byte[f.count] = byte;
    f.mask[f.count] = mask;
    ++f.count;
  };
  switch (s.kind) {
    case SettingKind::kSelection: add(s.byte, s.store == StoreRule::kWholeByte ? int16_t(0xFF) : s.mask); break;
    case SettingKind::kCapcode:
      add(s.slot, 0xFF);
      add(s.slot + 2, 0xFF);
      add(s.slot + 3, 0xFF);
      break;
    case SettingKind::kText:
      for (int k = 0; k < TextLength(s); ++k) add(TextByte(s, k), 0xFF);
      break;
    case SettingKind::kDigits:
      // Nibble by nibble: a number of odd length leaves half a byte that is
      // no digit of it (bits 4-7 of the frequencies' last bytes).
      for (int k = 0; k < s.digits; ++k) add(DigitAt(s, k).byte, DigitAt(s, k).shift == 4 ? 0xF0 : 0x0F);
      break;
    case SettingKind::kCount:
      add(s.byte, 0xFF);
      add(s.byte + 1, 0xFF);
      break;
    case SettingKind::kChecksums:
      for (int r = 0; r < layout::kRecords; ++r) add(layout::checksum_byte(r), 0xFF);
      break;
  }
  return f;
}

}  // namespace t726
