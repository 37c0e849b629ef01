#include "image/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "image/checksum.h"
#include "platform/quoted_input.h"

namespace t726 {
namespace {

using R = StepRule;
using K = SettingKind;

template <size_t N>
constexpr Labels Names(const char* const (&names)[N], int unit) {
  return {names, int(N), unit, nullptr, 0, 1};
}
constexpr Labels Number(const char* format, int shift = 0, int scale = 1) {
  return {nullptr, 0, 1, format, shift, scale};
}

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

constexpr Setting Row(const char* name, K kind) {
  Setting s;
  s.name = name;
  s.kind = kind;
  return s;
}

// A selection with one form of labels.
constexpr Setting Sel(const char* name, int16_t page, int16_t item, FieldPtr field, int byte, int16_t mask,
                      R rule, int16_t step, Labels labels, JsonKind json = JsonKind::kString) {
  Setting s = Row(name, K::kSelection);
  s.page = page;
  s.item = item;
  s.json = json;
  s.field = field;
  s.byte = byte;
  s.mask = mask;
  s.read_mask = mask;
  s.rule = rule;
  s.step = step;
  s.step_labels = labels;
  s.draw_labels = labels;
  return s;
}
constexpr Setting Page2(const char* name, int16_t item, FieldPtr field, int byte, int16_t mask, R rule,
                        int16_t step, Labels labels, JsonKind json = JsonKind::kString) {
  return Sel(name, 2, item, field, byte, mask, rule, step, labels, json);
}
// A setting no page shows: the program carries it and never changes it.
constexpr Setting Hidden(Setting s) {
  s.page = 0;
  s.item = 0;
  s.read_only = true;
  return s;
}
constexpr Setting HiddenBit(const char* name, int16_t bit, Labels labels, JsonKind json) {
  return Hidden(Sel(name, 0, 0, nullptr, kOptionsByte, bit, R::kToggle, bit, labels, json));
}
// The pager's own: see Setting::identity.
constexpr Setting Own(Setting s) {
  s.identity = true;
  return s;
}
constexpr Setting Capcode(const char* name, int16_t item, int slot) {
  Setting s = Row(name, K::kCapcode);
  s.page = item ? 1 : 0;
  s.item = item;
  s.read_only = item == 0;
  s.json = JsonKind::kNumber;
  s.slot = slot;
  return s;
}
constexpr Setting Text(const char* name, int16_t page, int16_t item, int folder) {
  Setting s = Row(name, K::kText);
  s.page = page;
  s.item = item;
  s.folder = folder;
  return s;
}
constexpr Setting Digits(const char* name, int first_byte, int digits, int point, bool low_first,
                         JsonKind json) {
  Setting s = Row(name, K::kDigits);
  s.read_only = true;
  s.json = json;
  s.byte = first_byte;
  s.digits = digits;
  s.point = point;
  s.low_first = low_first;
  return s;
}
constexpr Setting Count(const char* name, int low_byte) {
  Setting s = Row(name, K::kCount);
  s.read_only = true;
  s.json = JsonKind::kNumber;
  s.byte = low_byte;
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
constexpr const char* kFolderNames[12][4] = {
    {"fd1_title", "fd1_state", "fd1_beep", "fd1_length"}, {"fd2_title", "fd2_state", "fd2_beep", "fd2_length"},
    {"fd3_title", "fd3_state", "fd3_beep", "fd3_length"}, {"fd4_title", "fd4_state", "fd4_beep", "fd4_length"},
    {"fd5_title", "fd5_state", "fd5_beep", "fd5_length"}, {"fd6_title", "fd6_state", "fd6_beep", "fd6_length"},
    {"fd7_title", "fd7_state", "fd7_beep", "fd7_length"}, {"fd8_title", "fd8_state", "fd8_beep", "fd8_length"},
    {"fd9_title", "fd9_state", "fd9_beep", "fd9_length"}, {"fda_title", "fda_state", "fda_beep", "fda_length"},
    {"fdb_title", "fdb_state", "fdb_beep", "fdb_length"}, {"fdc_title", "fdc_state", "fdc_beep", "fdc_length"},
};

constexpr size_t kSettingCount = 4 * 5 + 12 * 4 + 23 + 11 + 2 * 5 + 1;

constexpr std::array<Setting, kSettingCount> MakeSettings() {
  std::array<Setting, kSettingCount> out{};
  size_t n = 0;
  // Page 1: the four shown groups, each its capcode and the message types
  // of functions A-D.
  for (int g = 0; g < 4; ++g) {
    const CapcodeSlot& slot = kShownSlots[g];
    out[n++] = Capcode(kGroupNames[g][0], kCapcodeItems[g], slot.base);
    for (int f = 0; f < 4; ++f) {
      const auto bit = int16_t(0x10 << f);
      out[n++] = Sel(kGroupNames[g][f + 1], 1, ToneTypeItem(g, f), slot.type[f], slot.flags_byte, bit,
                     R::kToggleAnySet, bit, Names(kMessageType, bit));
    }
  }
  // Page 1: the folders, each its title, state, beep and length.
  for (int i = 0; i < layout::kFolderCount; ++i) {
    const Folder& fd = kFolders[i];
    out[n++] = Text(kFolderNames[i][0], 1, FolderItem(i, FolderColumn::kTitle), i + 1);
    out[n++] = Sel(kFolderNames[i][1], 1, FolderItem(i, FolderColumn::kState), fd.state, fd.state_byte,
                   fd.state_bit, R::kToggleAnySet, fd.state_bit, Names(kOffOn, fd.state_bit));
    out[n++] = Sel(kFolderNames[i][2], 1, FolderItem(i, FolderColumn::kBeep), fd.beep, fd.beep_byte,
                   fd.beep_bit, R::kToggleAnySet, fd.beep_bit, Names(kOffOn, fd.beep_bit));
    // The space bar writes the whole nibble; only three bits of it are read
    // (0x9 is a length code 1).
    Setting len = Sel(kFolderNames[i][3], 1, FolderItem(i, FolderColumn::kLength), fd.length, fd.length_byte,
                      int16_t(0x0F << fd.length_shift), R::kFolderLength, 1, Number("%3d", 0, 100),
                      JsonKind::kNumber);
    len.read_mask = int16_t(0x07 << fd.length_shift);
    len.shift = fd.length_shift;
    out[n++] = len;
  }
  // Page 2, row by row, left column then right column.
  out[n++] = Page2("baud_rate", 101, &Fields::BaudRate, 0, 0x03, R::kBaudRate, 1, Names(kBaud, 1), JsonKind::kNumber);
  out[n++] = Page2("pocsag_polarity", 113, &Fields::Pocsag, 3, 0x01, R::kToggle, 1, Names(kPolarity, 1));
  out[n++] = Page2("melody", 102, &Fields::melody, 4, 0x10, R::kToggle, 16, Names(kMelody, 16));
  Setting alert = Page2("alert_duration", 114, &Fields::alerttime, 4, 0x40, R::kToggle, 64, Names(kAlertDraw, 64));
  alert.step_labels = Names(kAlertStep, 64);
  out[n++] = alert;
  out[n++] = Page2("tone_a", 103, &Fields::tonea, 0, 0x30, R::kAddMask, 16, Names(kTone, 16), JsonKind::kNumber);
  out[n++] = Page2("tone_b", 115, &Fields::toneb, 0, 0xC0, R::kAddMask, 64, Names(kTone, 64), JsonKind::kNumber);
  out[n++] = Page2("tone_c", 104, &Fields::tonec, 1, 0x30, R::kAddMask, 16, Names(kTone, 16), JsonKind::kNumber);
  out[n++] = Page2("tone_d", 116, &Fields::toned, 1, 0xC0, R::kAddMask, 64, Names(kTone, 64), JsonKind::kNumber);
  out[n++] = Page2("antenna_icon", 105, &Fields::anticon, 2, 0x30, R::kAntIcon, 16, Names(kAntIcon, 16));
  out[n++] = Page2("ant_range_time", 117, &Fields::OutOfRange, 2, 0x0F, R::kRangeTime, 1, Number("%02d MIN."));
  out[n++] = Page2("repeat_message", 106, &Fields::repeatmessage, 3, 0x80, R::kToggle, 128, Names(kRepeatMessage, 128));
  out[n++] = Page2("repeat_time", 118, &Fields::repeattime, 3, 0x70, R::kRepeatTime, 16, Number("%01d MIN.", 4));
  out[n++] = Page2("unread_reminder", 107, &Fields::unreadreminder, 4, 0x04, R::kToggle, 4, Names(kActive, 4));
  Setting timeout =
      Page2("reminder_timeout", 119, &Fields::remindertimeout, 4, 0x08, R::kToggle, 8, Names(kTimeoutDraw, 8));
  timeout.step_labels = Names(kTimeoutStep, 8);
  out[n++] = timeout;
  out[n++] = Page2("low_battery_alert", 108, &Fields::lowbatalert, 4, 0x20, R::kToggle, 32, Names(kActive, 32));
  out[n++] = Page2("motor_vibration", 120, &Fields::motorstate, 2, 0x40, R::kToggle, 64, Names(kActive, 64));
  out[n++] = Page2("numeric_char_set", 109, &Fields::numericset, 2, 0x80, R::kToggle, 128, Names(kNumericSet, 128));
  out[n++] = Page2("date_format", 121, &Fields::dateformat, 4, 0x80, R::kToggle, 128, Names(kDateFormat, 128));
  out[n++] = Page2("lcd_hold_time", 110, &Fields::lcdholdtime, 0, 0x0C, R::kAddMask, 4, Names(kHoldTime, 4));
  Setting contrast =
      Page2("lcd_contrast", 122, &Fields::contrast, 23, 0x1F, R::kAddMask, 1, Number("%02d"), JsonKind::kNumber);
  contrast.step_labels = Number("%02d ");
  out[n++] = contrast;
  Setting country = Page2("country", 111, &Fields::country, layout::kCountryByte, 0x07, R::kCountry, 1,
                          Names(kCountry, 1));
  country.store = StoreRule::kWholeByte;
  out[n++] = country;
  // Turning GAME off clears bit 7 of byte 22, turning it on adds 128; the
  // other bits of the byte are the pager's and stay as they are.
  out[n++] = Page2("game", 123, &Fields::gamebit, 22, 0x80, R::kToggle, 128, Names(kGame, 128));
  out[n++] = Text("hello_message", 2, kHelloItem, 0);
  // The pager's own: identity, receiver, synthesiser and the two capcode
  // slots no page shows.
  out[n++] = Own(Digits("serial_number", 107, 8, 0, false, JsonKind::kString));
  out[n++] = Own(Digits("frequency_mhz", 115, 7, 3, true, JsonKind::kNumber));
  out[n++] = Own(Digits("frequency_upper_mhz", 119, 7, 3, true, JsonKind::kNumber));
  out[n++] = Own(Digits("frequency_lower_mhz", 123, 7, 3, true, JsonKind::kNumber));
  out[n++] = Own(HiddenBit("password_enabled", 0x01, Names(kPassword, 0x01), JsonKind::kString));
  out[n++] = Own(Digits("password", 99, 4, 0, false, JsonKind::kString));
  out[n++] = Own(HiddenBit("pll_type", 0x04, Names(kPllType, 0x04), JsonKind::kNumber));
  out[n++] = Own(HiddenBit("sub_if_21_4_mhz", 0x02, Names(kSubIf, 0x02), JsonKind::kString));
  out[n++] = HiddenBit("programming", 0x10, Names(kProgramming, 0x10), JsonKind::kString);
  out[n++] = Own(Count("r_count", 100));
  out[n++] = Own(Count("n_count", 102));
  for (int g = 4; g < 6; ++g) {
    const int base = g == 4 ? 32 : 48;
    out[n++] = Capcode(kGroupNames[g][0], 0, base);
    for (int f = 0; f < 4; ++f) {
      const auto bit = int16_t(0x10 << f);
      out[n++] = Hidden(Sel(kGroupNames[g][f + 1], 0, 0, nullptr, base + 4, bit, R::kToggleAnySet, bit,
                            Names(kMessageType, bit)));
    }
  }
  Setting checksums = Row("checksums", K::kChecksums);
  checksums.read_only = true;
  out[n++] = checksums;
  return out;
}
constexpr std::array<Setting, kSettingCount> kSettings = MakeSettings();
static_assert(kSettings.back().kind == K::kChecksums, "every row of the table is filled");

std::string_view TrimRight(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// Trimmed, upper case, runs of blanks as one: how a label typed on a
// command line is compared with the labels the page prints.
std::string Canonical(std::string_view t) {
  std::string out;
  bool blank = false;
  for (char c : t) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += char(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

bool AllDigits(std::string_view t) {
  if (t.empty() || t.size() > 9) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// The values the space bar offers, smallest first.
std::vector<int16_t> Cycle(const Setting& s) {
  std::vector<int16_t> values;
  int16_t v = StepValue(s, 0);
  for (bool seen = false; !seen && values.size() < 64; v = StepValue(s, v)) {
    for (int16_t old : values) seen = seen || old == v;
    if (!seen) values.push_back(v);
  }
  std::sort(values.begin(), values.end());
  return values;
}


int TextLength(const Setting& s) { return s.folder ? layout::kTitleLength : layout::kHelloLength; }
int TextByte(const Setting& s, int k) {
  return s.folder ? layout::title_byte(s.folder, k) : layout::hello_byte(k);
}

// Nibble k of a digits setting: (byte, shift).
std::pair<int, int> DigitPlace(const Setting& s, int k) {
  const int nibble = k + (s.low_first ? 1 : 0);
  return {s.byte - nibble / 2, nibble % 2 == 0 ? 4 : 0};
}

}  // namespace

std::span<const Setting> Settings() { return kSettings; }

const Setting* FindSetting(std::string_view name) {
  for (const Setting& s : kSettings)
    if (name == s.name) return &s;
  return nullptr;
}

std::span<const Setting* const> PageSelections(int page) {
  static const std::array<std::vector<const Setting*>, 3> pages = [] {
    std::array<std::vector<const Setting*>, 3> out;
    for (const Setting& s : kSettings)
      if (s.kind == K::kSelection && (s.page == 1 || s.page == 2)) out[s.page].push_back(&s);
    return out;
  }();
  if (page == 1 || page == 2) return pages[page];
  return {};
}

int16_t StepValue(const Setting& sel, int16_t value) {
  int v = value;
  switch (sel.rule) {
    case R::kToggle: v = v == sel.step ? 0 : sel.step; break;
    case R::kToggleAnySet: v = v != 0 ? 0 : sel.step; break;
    case R::kAddMask: v = (v + sel.step) & sel.mask; break;
    case R::kBaudRate:
      v += 1;
      if (v >= 4) v = 0;
      if (v == 1) v = 2;
      break;
    case R::kAntIcon:
      v = (v + 16) & 0x30;
      if (v == 32) v = 48;
      break;
    case R::kRangeTime:
      v = (v + 1) & 0x0F;
      if (v == 0) v = 1;
      break;
    case R::kRepeatTime:
      v = (v + 16) & 0x70;
      if ((v >> 4) == 0 || v >= 80) v = 16;
      v &= 0x70;
      break;
    case R::kCountry:
      v = (v + 1) & 0x07;
      if (v >= 7) v = 0;
      break;
    case R::kFolderLength:
      v += 1;
      if (v > 5) v = 1;
      break;
  }
  return int16_t(v);
}

int16_t NormalizeForDrawing(const Setting& sel, int16_t value) {
  switch (sel.rule) {
    case R::kAntIcon: return value == 32 ? int16_t(48) : value;
    case R::kRangeTime: return value == 0 ? int16_t(1) : value;
    case R::kRepeatTime: return (value >> 4) == 0 ? int16_t(16) : value;
    case R::kCountry: return value == 7 ? int16_t(0) : value;
    default: return value;
  }
}

int LabelNumber(const Labels& labels, int16_t value) { return (value >> labels.shift) * labels.scale; }

std::string LabelText(const Labels& labels, int16_t value) {
  if (labels.format) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, labels.format, LabelNumber(labels, value));
    return std::string(buf, n > 0 ? size_t(n) : 0);
  }
  if (value < 0 || value % labels.unit != 0) return {};
  int index = value / labels.unit;
  if (index >= labels.count || labels.names[index] == nullptr) return {};
  return labels.names[index];
}

void StoreSelection(const Setting& sel, int16_t value, Image& image) {
  int16_t& byte = image.data[sel.byte];
  if (sel.store == StoreRule::kWholeByte)
    byte = value;
  else
    byte = int16_t((byte & ~sel.mask & 0xFF) + ((value << sel.shift) & sel.mask));
}

int16_t ReadSelection(const Setting& sel, const Image& image) {
  const auto v = int16_t((image.data[sel.byte] & sel.read_mask) >> sel.shift);
  // Code 1 is not a baud rate the pager knows; it runs at 512 (the byte keeps its 1).
  if (sel.rule == R::kBaudRate && v == 1) return 2;
  return v;
}

void ReadFields(const Image& image, Fields& fields) {
  for (const Setting& s : kSettings) {
    if (s.kind == K::kSelection && s.field != nullptr) fields.*s.field = ReadSelection(s, image);
    if (s.kind != K::kText) continue;
    int16_t* chars = s.folder ? fields.*kFolders[s.folder - 1].title : fields.po;
    for (int k = 0; k < TextLength(s); ++k) chars[k] = image.data[TextByte(s, k)];
  }
}

std::string SettingText(const Setting& s, const Image& image) {
  const auto& d = image.data;
  switch (s.kind) {
    case K::kSelection: {
      // A numbered label is padded on the left ("  0") for the page only.
      const std::string text = LabelText(s.draw_labels, NormalizeForDrawing(s, ReadSelection(s, image)));
      std::string_view label = TrimRight(text);
      while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
      return std::string(label);
    }
    case K::kCapcode:
      return std::to_string(ReadAddress(d, s.slot));
    case K::kText: {
      std::string out;
      for (int k = 0; k < TextLength(s); ++k) {
        const int c = d[TextByte(s, k)] & 0xFF;
        if (c >= 0x20 && c < 0x7F) {
          out += char(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
          out += hex;
        }
      }
      return std::string(TrimRight(out));
    }
    case K::kDigits: {
      std::string out;
      for (int k = 0; k < s.digits; ++k) {
        if (s.point != 0 && k == s.point) out += '.';
        auto [byte, shift] = DigitPlace(s, k);
        out += "0123456789ABCDEF"[(d[byte] >> shift) & 0x0F];
      }
      return out;
    }
    case K::kCount: return std::to_string((d[s.byte] & 0xFF) | ((d[s.byte + 1] & 0xFF) << 8));
    case K::kChecksums: {
      // Records counted 1-5, as every message of the program counts them.
      std::string bad;
      for (int r = 0; r < layout::kRecords; ++r)
        if (!RecordChecksumMatches(image, r)) bad += (bad.empty() ? "" : ", ") + std::to_string(r + 1);
      return bad.empty() ? "ok" : "bad in record " + bad;
    }
  }
  return {};
}

std::string ValidValues(const Setting& s) {
  switch (s.kind) {
    case K::kSelection: {
      if (s.draw_labels.format != nullptr) {
        // The cycle is sorted and its values are bytes, so the numbers
        // rise with it.
        const std::vector<int16_t> cycle = Cycle(s);
        std::string range = std::to_string(LabelNumber(s.draw_labels, cycle.front())) + "-" +
                            std::to_string(LabelNumber(s.draw_labels, cycle.back()));
        if (s.draw_labels.scale != 1) range += " in steps of " + std::to_string(s.draw_labels.scale);
        return range;
      }
      std::string out;
      for (int16_t v : Cycle(s)) out += (out.empty() ? "" : ", ") + std::string(TrimRight(LabelText(s.draw_labels, v)));
      return out;
    }
    case K::kCapcode: return std::to_string(kCapcodeMin) + "-" + std::to_string(kCapcodeMax);
    case K::kText: return "up to " + std::to_string(TextLength(s)) + " characters from 0x20-0x7F";
    default: return "read-only";
  }
}

bool StoreSettingText(const Setting& s, std::string_view value, Image& image, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = std::string(s.name) + ": " + why;
    return false;
  };
  if (s.read_only)
    return fail("read-only: the program carries it from the pager and never changes it");
  switch (s.kind) {
    case K::kSelection: {
      const std::string wanted = Canonical(value);
      const bool number = AllDigits(wanted) && s.draw_labels.format != nullptr;
      for (int16_t v : Cycle(s)) {
        const bool match = number ? std::stol(wanted) == LabelNumber(s.draw_labels, v)
                                  : wanted == Canonical(LabelText(s.draw_labels, v)) ||
                                        wanted == Canonical(LabelText(s.step_labels, v));
        if (!match || wanted.empty()) continue;
        StoreSelection(s, v, image);
        return true;
      }
      return fail(QuoteInput(value) + " is not one of its values: " + ValidValues(s));
    }
    case K::kCapcode: {
      if (!AllDigits(value)) return fail(QuoteInput(value) + " is not a capcode: give a number " + ValidValues(s));
      const unsigned long n = std::stoul(std::string(value));
      if (n < kCapcodeMin || n > kCapcodeMax) return fail(QuoteInput(value) + " is out of range " + ValidValues(s));
      StoreAddress(image.data, s.slot, uint32_t(n));
      return true;
    }
    case K::kText: {
      const int length = TextLength(s);
      if (int(value.size()) > length)
        return fail(QuoteInput(value) + " has " + std::to_string(value.size()) + " characters: " + ValidValues(s));
      for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7F)
          return fail(QuoteInput(value) + " has a character outside 0x20-0x7F: " + ValidValues(s));
      // The rest of the field is blanks, as a page shows an untyped place.
      for (int k = 0; k < length; ++k)
        image.data[TextByte(s, k)] = int16_t(k < int(value.size()) ? static_cast<unsigned char>(value[k]) : ' ');
      return true;
    }
    default: return fail("read-only");
  }
}

std::vector<int16_t> SelectionValues(const Setting& sel) { return Cycle(sel); }

Footprint SettingFootprint(const Setting& s) {
  Footprint f;
  auto add = [&f](int byte, int16_t mask) {
    f.byte[f.count] = byte;
    f.mask[f.count] = mask;
    ++f.count;
  };
  switch (s.kind) {
    case K::kSelection: add(s.byte, s.store == StoreRule::kWholeByte ? int16_t(0xFF) : s.mask); break;
    case K::kCapcode:
      add(s.slot, 0xFF);
      add(s.slot + 2, 0xFF);
      add(s.slot + 3, 0xFF);
      break;
    case K::kText:
      for (int k = 0; k < TextLength(s); ++k) add(TextByte(s, k), 0xFF);
      break;
    case K::kDigits:
      for (int k = 0; k < s.digits; ++k) add(DigitPlace(s, k).first, 0xFF);
      break;
    case K::kCount:
      add(s.byte, 0xFF);
      add(s.byte + 1, 0xFF);
      break;
    case K::kChecksums:
      for (int r = 0; r < layout::kRecords; ++r) add(layout::checksum_byte(r), 0xFF);
      break;
  }
  return f;
}

std::string IdentityLine(const Image& image) {
  auto text = [&image](const char* name) { return SettingText(*FindSetting(name), image); };
  return "SERIAL " + text("serial_number") + "  RX " + text("frequency_mhz") + " MHz (" +
         text("frequency_lower_mhz") + "-" + text("frequency_upper_mhz") + ")  PASSWORD " +
         text("password_enabled");
}

}  // namespace t726
