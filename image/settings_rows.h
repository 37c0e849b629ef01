// The settings table's rows, visible to the compiler wherever a setting is
// named in code, so that SettingNamed("...") is resolved while building and
// a misspelt name does not build.
#pragma once

#include <array>
#include <string_view>

#include "image/fixed_values.h"
#include "image/settings_table.h"

namespace t726 {
namespace settings_rows {

using R = StepRule;
using K = SettingKind;
using J = JsonKind;

constexpr const char* kBaud[] = {"2400", nullptr, "512 ", "1200"};
constexpr const char* kMelody[] = {"DEFAULT    ", "USER DEFINE"};
constexpr const char* kTone[] = {"1", "2", "3", "4"};
constexpr const char* kAntIcon[] = {"INACTIVE    ", "OUT OF RANGE", nullptr, "IN RANGE    "};
constexpr const char* kRepeatMessage[] = {"ALWAYS REPEAT", "REPEAT TIME  "};
constexpr const char* kActive[] = {"INACTIVE", "ACTIVE  "};
constexpr const char* kNumericSet[] = {"0-9,'NL'U'SP'-][", "0-9,ABCDE'SP'   "};
constexpr const char* kHoldTime[] = {"3 SEC. ", "10 SEC.", "15 SEC.", "30 SEC."};
constexpr const char* kCountry[] = {"ENGLISH  (USA)", "ENGLISH  (UK) ", "RUSSIAN       ", "SPANISH       ",
                                    "FRENCH        ", "GERMAN        ", "ITALIAN       "};
constexpr const char* kPolarity[] = {"INVERT", "NORMAL"};
// The space bar and a full drawing have always printed these three
// settings a little differently; a redraw puts the drawing's form back.
constexpr const char* kAlertStep[] = {"8 SEC. ", "16 SEC."};
constexpr const char* kAlertDraw[] = {"8 SEC ", "16 SEC"};
constexpr const char* kTimeoutStep[] = {"30 MIN.  ", "ALWAYS ON"};
constexpr const char* kTimeoutDraw[] = {"30 min.  ", "ALWAYS ON"};
constexpr const char* kDateFormat[] = {"MM/DD/YY", "DD/MM/YY"};
constexpr const char* kGame[] = {"DISABLE", "ENABLE "};
constexpr const char* kMessageType[] = {"ALPHA  ", "NUMERIC"};
constexpr const char* kOffOn[] = {"OFF", "ON "};
// Byte 96, which no page shows.
constexpr const char* kPassword[] = {"OFF", "ON"};
constexpr const char* kSubIf[] = {"NO", "YES"};
constexpr const char* kPllType[] = {"5166", "5170"};
constexpr const char* kProgramming[] = {"PC ONLY", "MANUAL"};

constexpr int kOptionsByte = 96;

// Item numbers: page 1's tone types follow their group's capcode item;
// the folder block numbers each column of a half top to bottom; page 2's
// hello message closes its left column.
constexpr int16_t ToneTypeItem(int group, int function) {  // function 0-3 = A-D
  return int16_t(kCapcodeItems[group] + kGroupTypeOffset + function);
}
enum class FolderColumn { kTitle, kState, kBeep, kLength };
constexpr int16_t FolderItem(int folder_index, FolderColumn column) {
  constexpr int16_t kLeftHalf[4] = {43, 49, 55, 61};
  constexpr int16_t kRightHalf[4] = {67, 73, 79, 85};
  const int16_t* half = folder_index < 6 ? kLeftHalf : kRightHalf;
  return int16_t(half[int(column)] + folder_index % 6);
}
constexpr int16_t kHelloItem = 112;

// The form's columns. Page 1: a capcode group's column, the folder block's
// title, state, beep and length columns of each half; page 2: its two
// columns of settings.
constexpr int16_t kGroupColumns[4] = {10, 28, 50, 68};
constexpr int16_t kFolderColumns[2][4] = {{10, 22, 28, 33}, {50, 62, 68, 73}};
constexpr int16_t kCapcodeRow = 2;
constexpr int16_t kFirstFolderRow = 11;
constexpr int16_t kLeft = 20, kRight = 59;
constexpr int16_t kCapcodeWidth = 6;  // seven digits
constexpr int16_t kTitleWidth = layout::kTitleLength - 1;
constexpr int16_t kHelloWidth = layout::kHelloLength - 1;
// Where a page may place an item: below the title bar's row, above the
// rows the messages use, inside the 80 columns.
constexpr int16_t kFormRows[2] = {2, 16};
constexpr int16_t kFormCols = 80;

// What a row leaves out: the bits read are the bits stored, and the space
// bar prints what a drawing prints.
constexpr Setting Complete(Setting s) {
  if (s.read_mask == 0) s.read_mask = s.mask;
  if (s.step_labels.empty()) s.step_labels = s.draw_labels;
  return s;
}

// Names of a group's settings: "capcode1", "capcode1_tone_a".
constexpr const char* kGroupNames[6][5] = {
    {"capcode1", "capcode1_tone_a", "capcode1_tone_b", "capcode1_tone_c", "capcode1_tone_d"},
    {"capcode4", "capcode4_tone_a", "capcode4_tone_b", "capcode4_tone_c", "capcode4_tone_d"},
    {"capcode5", "capcode5_tone_a", "capcode5_tone_b", "capcode5_tone_c", "capcode5_tone_d"},
    {"capcode6", "capcode6_tone_a", "capcode6_tone_b", "capcode6_tone_c", "capcode6_tone_d"},
    {"capcode2", "capcode2_tone_a", "capcode2_tone_b", "capcode2_tone_c", "capcode2_tone_d"},
    {"capcode3", "capcode3_tone_a", "capcode3_tone_b", "capcode3_tone_c", "capcode3_tone_d"},
};
constexpr const char* kToneCaptions[4] = {"TONE A", "TONE B", "TONE C", "TONE D"};
constexpr const char* kFolderNames[12][4] = {
    {"fd1_title", "fd1_state", "fd1_beep", "fd1_length"}, {"fd2_title", "fd2_state", "fd2_beep", "fd2_length"},
    {"fd3_title", "fd3_state", "fd3_beep", "fd3_length"}, {"fd4_title", "fd4_state", "fd4_beep", "fd4_length"},
    {"fd5_title", "fd5_state", "fd5_beep", "fd5_length"}, {"fd6_title", "fd6_state", "fd6_beep", "fd6_length"},
    {"fd7_title", "fd7_state", "fd7_beep", "fd7_length"}, {"fd8_title", "fd8_state", "fd8_beep", "fd8_length"},
    {"fd9_title", "fd9_state", "fd9_beep", "fd9_length"}, {"fda_title", "fda_state", "fda_beep", "fda_length"},
    {"fdb_title", "fdb_state", "fdb_beep", "fdb_length"}, {"fdc_title", "fdc_state", "fdc_beep", "fdc_length"},
};

// Page 1: a shown group's capcode (group 0-3 in kShownSlots order). The
// row's caption is the leftmost group's.
constexpr Setting GroupCapcode(int g) {
  return {.name = kGroupNames[g][0], .kind = K::kCapcode, .page = 1, .item = kCapcodeItems[g],
          .row = kCapcodeRow, .col = kGroupColumns[g], .width = kCapcodeWidth,
          .caption = g == 0 ? "ADDRESS" : nullptr, .json = J::kNumber, .slot = kShownSlots[g].base};
}
// Page 1: the message type of function f (0-3 = A-D) of a shown group.
constexpr Setting GroupToneType(int g, int f) {
  const CapcodeSlot& slot = kShownSlots[g];
  const auto bit = int16_t(0x10 << f);
  return Complete({.name = kGroupNames[g][f + 1], .page = 1, .item = ToneTypeItem(g, f),
                   .row = int16_t(kCapcodeRow + kGroupTypeOffset + f), .col = kGroupColumns[g],
                   .caption = g == 0 ? kToneCaptions[f] : nullptr, .field = slot.type[f],
                   .byte = slot.flags_byte, .mask = bit, .rule = R::kToggleAnySet, .step = bit,
                   .draw_labels = Names(kMessageType, bit)});
}
// The same of a group no page shows: carried, never changed.
constexpr Setting HiddenToneType(int g, int base, int f) {
  const auto bit = int16_t(0x10 << f);
  return Complete({.name = kGroupNames[g][f + 1], .read_only = true, .byte = base + 4, .mask = bit,
                   .rule = R::kToggleAnySet, .step = bit, .draw_labels = Names(kMessageType, bit)});
}

// Page 1: folder i (0-11)'s title, state, beep and length, one row each.
constexpr int16_t FolderRow(int i) { return int16_t(kFirstFolderRow + i % 6); }
constexpr int16_t FolderCol(int i, FolderColumn c) { return kFolderColumns[i / 6][int(c)]; }
constexpr Setting FolderTitle(int i) {
  return {.name = kFolderNames[i][0], .kind = K::kText, .page = 1, .item = FolderItem(i, FolderColumn::kTitle),
          .row = FolderRow(i), .col = FolderCol(i, FolderColumn::kTitle), .width = kTitleWidth,
          .caption = kFolders[i].label, .folder = i + 1};
}
constexpr Setting FolderFlag(int i, FolderColumn c, FieldPtr field, int byte, int16_t bit) {
  return Complete({.name = kFolderNames[i][int(c)], .page = 1, .item = FolderItem(i, c), .row = FolderRow(i),
                   .col = FolderCol(i, c), .field = field, .byte = byte, .mask = bit,
                   .rule = R::kToggleAnySet, .step = bit, .draw_labels = Names(kOffOn, bit)});
}
// The space bar writes the whole nibble; only three bits of it are read
// (0x9 is a length code 1).
constexpr Setting FolderLength(int i) {
  const Folder& fd = kFolders[i];
  return Complete({.name = kFolderNames[i][3], .page = 1, .item = FolderItem(i, FolderColumn::kLength),
                   .row = FolderRow(i), .col = FolderCol(i, FolderColumn::kLength), .json = J::kNumber,
                   .field = fd.length, .byte = fd.length_byte, .mask = int16_t(0x0F << fd.length_shift),
                   .read_mask = int16_t(0x07 << fd.length_shift), .shift = fd.length_shift,
                   .rule = R::kFolderLength, .step = 1, .draw_labels = Number("%3d", 0, 100)});
}

// Page 2, row by row, left column then right column.
constexpr Setting kPage2[] = {
    {.name = "baud_rate", .page = 2, .item = 101, .row = 2, .col = kLeft, .caption = "BAUD RATE",
     .json = J::kNumber, .field = &Fields::BaudRate, .byte = 0, .mask = 0x03, .rule = R::kBaudRate, .step = 1,
     .draw_labels = Names(kBaud, 1)},
    {.name = "pocsag_polarity", .page = 2, .item = 113, .row = 2, .col = kRight, .caption = "POCSAG POLARITY",
     .field = &Fields::Pocsag, .byte = 3, .mask = 0x01, .rule = R::kToggle, .step = 1,
     .draw_labels = Names(kPolarity, 1)},
    {.name = "melody", .page = 2, .item = 102, .row = 3, .col = kLeft, .caption = "MELODY",
     .field = &Fields::melody, .byte = 4, .mask = 0x10, .rule = R::kToggle, .step = 16,
     .draw_labels = Names(kMelody, 16)},
    {.name = "alert_duration", .page = 2, .item = 114, .row = 3, .col = kRight, .caption = "ALERT DURATION",
     .field = &Fields::alerttime, .byte = 4, .mask = 0x40, .rule = R::kToggle, .step = 64,
     .step_labels = Names(kAlertStep, 64), .draw_labels = Names(kAlertDraw, 64)},
    {.name = "tone_a", .page = 2, .item = 103, .row = 4, .col = kLeft, .caption = "TONE A", .json = J::kNumber,
     .field = &Fields::tonea, .byte = 0, .mask = 0x30, .rule = R::kAddMask, .step = 16,
     .draw_labels = Names(kTone, 16)},
    {.name = "tone_b", .page = 2, .item = 115, .row = 4, .col = kRight, .caption = "TONE B", .json = J::kNumber,
     .field = &Fields::toneb, .byte = 0, .mask = 0xC0, .rule = R::kAddMask, .step = 64,
     .draw_labels = Names(kTone, 64)},
    {.name = "tone_c", .page = 2, .item = 104, .row = 5, .col = kLeft, .caption = "TONE C", .json = J::kNumber,
     .field = &Fields::tonec, .byte = 1, .mask = 0x30, .rule = R::kAddMask, .step = 16,
     .draw_labels = Names(kTone, 16)},
    {.name = "tone_d", .page = 2, .item = 116, .row = 5, .col = kRight, .caption = "TONE D", .json = J::kNumber,
     .field = &Fields::toned, .byte = 1, .mask = 0xC0, .rule = R::kAddMask, .step = 64,
     .draw_labels = Names(kTone, 64)},
    {.name = "antenna_icon", .page = 2, .item = 105, .row = 6, .col = kLeft, .caption = "ANTANNA ICON",
     .field = &Fields::anticon, .byte = 2, .mask = 0x30, .rule = R::kAntIcon, .step = 16,
     .draw_labels = Names(kAntIcon, 16)},
    {.name = "ant_range_time", .page = 2, .item = 117, .row = 6, .col = kRight, .caption = "ANT. RANGE TIME",
     .field = &Fields::OutOfRange, .byte = 2, .mask = 0x0F, .rule = R::kRangeTime, .step = 1,
     .draw_labels = Number("%02d MIN.")},
    {.name = "repeat_message", .page = 2, .item = 106, .row = 7, .col = kLeft, .caption = "REPEAT MESSAGE",
     .field = &Fields::repeatmessage, .byte = 3, .mask = 0x80, .rule = R::kToggle, .step = 128,
     .draw_labels = Names(kRepeatMessage, 128)},
    {.name = "repeat_time", .page = 2, .item = 118, .row = 7, .col = kRight, .caption = "REPEAT TIME",
     .field = &Fields::repeattime, .byte = 3, .mask = 0x70, .rule = R::kRepeatTime, .step = 16,
     .draw_labels = Number("%01d MIN.", 4)},
    {.name = "unread_reminder", .page = 2, .item = 107, .row = 8, .col = kLeft, .caption = "UNREAD REMINDER",
     .field = &Fields::unreadreminder, .byte = 4, .mask = 0x04, .rule = R::kToggle, .step = 4,
     .draw_labels = Names(kActive, 4)},
    {.name = "reminder_timeout", .page = 2, .item = 119, .row = 8, .col = kRight, .caption = "REMINDER TIMEOUT",
     .field = &Fields::remindertimeout, .byte = 4, .mask = 0x08, .rule = R::kToggle, .step = 8,
     .step_labels = Names(kTimeoutStep, 8), .draw_labels = Names(kTimeoutDraw, 8)},
    {.name = "low_battery_alert", .page = 2, .item = 108, .row = 9, .col = kLeft, .caption = "LOW BATTERY ALERT",
     .field = &Fields::lowbatalert, .byte = 4, .mask = 0x20, .rule = R::kToggle, .step = 32,
     .draw_labels = Names(kActive, 32)},
    {.name = "motor_vibration", .page = 2, .item = 120, .row = 9, .col = kRight, .caption = "MOTOR VIBRATION",
     .field = &Fields::motorstate, .byte = 2, .mask = 0x40, .rule = R::kToggle, .step = 64,
     .draw_labels = Names(kActive, 64)},
    {.name = "numeric_char_set", .page = 2, .item = 109, .row = 10, .col = kLeft, .caption = "NUMERIC CHAR SET",
     .field = &Fields::numericset, .byte = 2, .mask = 0x80, .rule = R::kToggle, .step = 128,
     .draw_labels = Names(kNumericSet, 128)},
    {.name = "date_format", .page = 2, .item = 121, .row = 10, .col = kRight, .caption = "DATE FORMAT",
     .field = &Fields::dateformat, .byte = 4, .mask = 0x80, .rule = R::kToggle, .step = 128,
     .draw_labels = Names(kDateFormat, 128)},
    {.name = "lcd_hold_time", .page = 2, .item = 110, .row = 11, .col = kLeft, .caption = "LCD HOLD TIME",
     .field = &Fields::lcdholdtime, .byte = 0, .mask = 0x0C, .rule = R::kAddMask, .step = 4,
     .draw_labels = Names(kHoldTime, 4)},
    {.name = "lcd_contrast", .page = 2, .item = 122, .row = 11, .col = kRight, .caption = "LCD CONTRAST",
     .json = J::kNumber, .field = &Fields::contrast, .byte = 23, .mask = 0x1F, .rule = R::kAddMask, .step = 1,
     .step_labels = Number("%02d "), .draw_labels = Number("%02d")},
    {.name = "country", .page = 2, .item = 111, .row = 12, .col = kLeft, .caption = "COUNTRY",
     .field = &Fields::country, .byte = layout::kCountryByte, .mask = 0x07, .rule = R::kCountry, .step = 1,
     .draw_labels = Names(kCountry, 1), .store = StoreRule::kWholeByte},
    // Turning GAME off clears bit 7 of byte 22, turning it on adds 128; the
    // other bits of the byte are the pager's and stay as they are.
    {.name = "game", .page = 2, .item = 123, .row = 12, .col = kRight, .caption = "GAME",
     .field = &Fields::gamebit, .byte = 22, .mask = 0x80, .rule = R::kToggle, .step = 128,
     .draw_labels = Names(kGame, 128)},
    {.name = "hello_message", .kind = K::kText, .page = 2, .item = kHelloItem, .row = 13, .col = kLeft,
     .width = kHelloWidth, .caption = "HELLO MESSAGE", .folder = 0},
};

// The pager's own, which no page shows: identity, receiver, synthesiser
// (the programming mode is the image's).
constexpr Setting kPagerOwn[] = {
    {.name = "serial_number", .kind = K::kDigits, .read_only = true, .identity = true, .byte = 107,
     .digits = 8},
    {.name = "frequency_mhz", .kind = K::kDigits, .read_only = true, .identity = true, .json = J::kNumber,
     .byte = 115, .digits = 7, .point = 3, .low_first = true},
    {.name = "frequency_upper_mhz", .kind = K::kDigits, .read_only = true, .identity = true, .json = J::kNumber,
     .byte = 119, .digits = 7, .point = 3, .low_first = true},
    {.name = "frequency_lower_mhz", .kind = K::kDigits, .read_only = true, .identity = true, .json = J::kNumber,
     .byte = 123, .digits = 7, .point = 3, .low_first = true},
    {.name = "password_enabled", .read_only = true, .identity = true, .byte = kOptionsByte, .mask = 0x01,
     .step = 0x01, .draw_labels = Names(kPassword, 0x01)},
    {.name = "password", .kind = K::kDigits, .read_only = true, .identity = true, .byte = 99, .digits = 4},
    {.name = "pll_type", .read_only = true, .identity = true, .json = J::kNumber, .byte = kOptionsByte,
     .mask = 0x04, .step = 0x04, .draw_labels = Names(kPllType, 0x04)},
    {.name = "sub_if_21_4_mhz", .read_only = true, .identity = true, .byte = kOptionsByte, .mask = 0x02,
     .step = 0x02, .draw_labels = Names(kSubIf, 0x02)},
    {.name = "programming", .read_only = true, .byte = kOptionsByte, .mask = 0x10, .step = 0x10,
     .draw_labels = Names(kProgramming, 0x10)},
    {.name = "r_count", .kind = K::kCount, .read_only = true, .identity = true, .json = J::kNumber, .byte = 100},
    {.name = "n_count", .kind = K::kCount, .read_only = true, .identity = true, .json = J::kNumber, .byte = 102},
};

// The two capcode slots no page shows.
constexpr int kHiddenSlots[2] = {32, 48};

constexpr size_t kSettingCount = 4 * 5 + 12 * 4 + std::size(kPage2) + std::size(kPagerOwn) + 2 * 5 + 1;

constexpr std::array<Setting, kSettingCount> MakeSettings() {
  std::array<Setting, kSettingCount> out{};
  size_t n = 0;
  // Page 1: the four shown groups, each its capcode and the message types
  // of functions A-D.
  for (int g = 0; g < 4; ++g) {
    out[n++] = GroupCapcode(g);
    for (int f = 0; f < 4; ++f) out[n++] = GroupToneType(g, f);
  }
  // Page 1: the folders, each its title, state, beep and length.
  for (int i = 0; i < layout::kFolderCount; ++i) {
    const Folder& fd = kFolders[i];
    out[n++] = FolderTitle(i);
    out[n++] = FolderFlag(i, FolderColumn::kState, fd.state, fd.state_byte, fd.state_bit);
    out[n++] = FolderFlag(i, FolderColumn::kBeep, fd.beep, fd.beep_byte, fd.beep_bit);
    out[n++] = FolderLength(i);
  }
  for (const Setting& s : kPage2) out[n++] = Complete(s);
  for (const Setting& s : kPagerOwn) out[n++] = Complete(s);
  for (int h = 0; h < 2; ++h) {
    const int g = 4 + h;
    out[n++] = {.name = kGroupNames[g][0], .kind = K::kCapcode, .read_only = true, .json = J::kNumber,
                .slot = kHiddenSlots[h]};
    for (int f = 0; f < 4; ++f) out[n++] = HiddenToneType(g, kHiddenSlots[h], f);
  }
  out[n++] = {.name = "checksums", .kind = K::kChecksums, .read_only = true};
  return out;
}
inline constexpr std::array<Setting, kSettingCount> kSettings = MakeSettings();

}  // namespace settings_rows

// The row of a setting named in code; a name no row has does not build.
// Names that come from the user go through FindSetting instead.
consteval const Setting& SettingNamed(std::string_view name) {
  for (const Setting& s : settings_rows::kSettings)
    if (name == s.name) return s;
  throw "no setting has this name";
}

// A parameter that takes a setting's name as code writes it: the name is
// looked up while building, so a helper called with a misspelt literal
// does not build either.
struct NamedSetting {
  consteval NamedSetting(const char* name) : row(SettingNamed(name)) {}  // NOLINT: implicit on purpose
  const Setting& row;
};

// The capcode slots' rows, slot 1 first.
inline constexpr std::array<const Setting*, 6> kCapcodeSettings = {
    &SettingNamed("capcode1"), &SettingNamed("capcode2"), &SettingNamed("capcode3"),
    &SettingNamed("capcode4"), &SettingNamed("capcode5"), &SettingNamed("capcode6")};

}  // namespace t726
