// Every setting of the image, by name, in one table: its bytes and mask or
// encoding, its values and labels (as a page draws them and as the space bar
// prints them), where a page shows it and whether anything may change it.
// The decode pass, the page drawing, the space bar and the shell's show,
// diff and set all read this table; a setting is one row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/fields.h"
#include "image/image.h"
#include "image/layout.h"

namespace t726 {

// Where the pages show a setting: the editor's item numbers. The capcode
// items of page 1, in the order of kShownSlots ([1], [4], [5], [6]); each
// group's MESSAGE, ACTIVE and tone-type items follow its capcode item.
inline constexpr int16_t kCapcodeItems[4] = {1, 22, 29, 36};
constexpr int16_t ToneTypeItem(int group, int function) {  // function 0-3 = A-D
  return int16_t(kCapcodeItems[group] + 3 + function);
}
// The four items of a folder (index 0-11 in kFolders): FD1-FD6 in the left
// half of the folder block, FD7-FDC in the right half, one row each.
enum class FolderColumn { kTitle, kState, kBeep, kLength };
constexpr int16_t FolderItem(int folder_index, FolderColumn column) {
  constexpr int16_t kLeftHalf[4] = {43, 49, 55, 61};
  constexpr int16_t kRightHalf[4] = {67, 73, 79, 85};
  const int16_t* half = folder_index < 6 ? kLeftHalf : kRightHalf;
  return int16_t(half[int(column)] + folder_index % 6);
}
constexpr int16_t kHelloItem = 112;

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
};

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
  int16_t page = 0;  // the page that shows it, 0 for none
  int16_t item = 0;  // its item there
  bool read_only = false;
  // One of the pager's own settings (serial number, receiver, synthesiser,
  // password): a write keeps the pager's unless told to clone the image's.
  bool identity = false;
  JsonKind json = JsonKind::kString;
  // kSelection: field = (byte AND read_mask) as the variable holds it; the
  // space bar's value goes back as (variable << shift) under `mask`.
  FieldPtr field = nullptr;  // the editor's variable; null when none
  int byte = 0;              // also the first byte of kDigits and kCount
  int16_t mask = 0;
  int16_t read_mask = 0;
  int shift = 0;
  StepRule rule = StepRule::kToggle;
  int16_t step = 0;          // toggles: the "on" value; add-and-mask: the step
  Labels step_labels;        // printed by the space bar
  Labels draw_labels;        // printed by a drawing of the page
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

// --- selections -----------------------------------------------------------
int16_t StepValue(const Setting& sel, int16_t value);
// Every value the space bar offers for a selection, smallest first.
std::vector<int16_t> SelectionValues(const Setting& sel);
// The number a numbered label (draw_labels.format set) shows for `value`.
int LabelNumber(const Labels& labels, int16_t value);
// The value a drawing shows for a variable the decode pass can leave off
// its cycle (anticon 32, OutOfRange 0, repeattime 0, country 7).
int16_t NormalizeForDrawing(const Setting& sel, int16_t value);
std::string LabelText(const Labels& labels, int16_t value);
void StoreSelection(const Setting& sel, int16_t value, Image& image);
// The variable as the decode pass derives it from the image.
int16_t ReadSelection(const Setting& sel, const Image& image);

// The decode pass's field step: every variable of the table from the image.
void ReadFields(const Image& image, Fields& fields);

// --- values by name -------------------------------------------------------
// A setting's value as show prints it, from an image in screen form: labels
// and text with trailing blanks trimmed, capcodes and counts in decimal,
// digits as digits (a nibble above 9 as its hex digit).
std::string SettingText(const Setting& s, const Image& image);
// Every value set accepts for `s`, for messages and the help text.
std::string ValidValues(const Setting& s);
// Checks `value` by the editor's rules and stores it into an image in screen
// form. False with *error naming the valid values or range.
bool StoreSettingText(const Setting& s, std::string_view value, Image& image, std::string* error);
// The image bytes `s` occupies, each with the bits it owns.
struct Footprint {
  int count = 0;
  int byte[16] = {};
  int16_t mask[16] = {};
};
Footprint SettingFootprint(const Setting& s);

// The pager's identity in one line: serial number, receive frequency with
// its limits, password on or off.
std::string IdentityLine(const Image& image);

}  // namespace t726
