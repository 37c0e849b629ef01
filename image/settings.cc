#include "image/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "image/checksum.h"
#include "image/settings_rows.h"
#include "platform/quoted_input.h"

namespace t726 {
namespace {

using R = StepRule;
using K = SettingKind;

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

// A label as typed (canonical) may leave out the label's trailing dot, and
// a label that starts with its number ("10 SEC.") may be given as the
// number alone: the page and the space bar print these forms both ways.
bool LabelMatches(const std::string& wanted, std::string_view label) {
  std::string l = Canonical(label);
  if (wanted.empty() || l.empty()) return false;
  auto undotted = [](std::string t) {
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
  };
  if (undotted(wanted) == undotted(l)) return true;
  size_t digits = 0;
  while (digits < l.size() && l[digits] >= '0' && l[digits] <= '9') ++digits;
  const bool numbered = digits > 0 && (digits == l.size() || l[digits] == ' ');
  return numbered && AllDigits(wanted) && std::stol(wanted) == std::stol(l.substr(0, digits));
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


}  // namespace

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
    // The format is one of the settings table's own literals, each taking
    // one int.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buf, sizeof buf, labels.format, LabelNumber(labels, value));
#pragma GCC diagnostic pop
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
  for (const Setting& s : Settings()) {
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
        if (c == '\\') {
          out += "\\\\";  // so that a typed "\x41" and the byte 0x41 print apart
        } else if (c >= 0x20 && c < 0x7F) {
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
        const DigitPlace at = DigitAt(s, k);
        out += "0123456789ABCDEF"[(d[at.byte] >> at.shift) & 0x0F];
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
    case K::kText:
      return "up to " + std::to_string(TextLength(s)) + " characters from 0x20-0x7F, \\xNN for any byte, \\\\ for \\";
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
                                  : LabelMatches(wanted, LabelText(s.draw_labels, v)) ||
                                        LabelMatches(wanted, LabelText(s.step_labels, v));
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
      // Show's form read back: "\\" is a backslash, "\xNN" any byte; every
      // other character counts once, however many bytes it takes.
      std::vector<int16_t> chars;
      bool outside = false;
      for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '\\') {
          if (i + 1 < value.size() && value[i + 1] == '\\') {
            chars.push_back('\\');
            ++i;
            continue;
          }
          const bool hex = i + 3 < value.size() && (value[i + 1] == 'x' || value[i + 1] == 'X') &&
                           std::isxdigit(static_cast<unsigned char>(value[i + 2])) &&
                           std::isxdigit(static_cast<unsigned char>(value[i + 3]));
          if (!hex)
            return fail(QuoteInput(value) + " has a backslash that is neither \\\\ nor \\xNN: " + ValidValues(s));
          chars.push_back(int16_t(std::stoi(std::string(value.substr(i + 2, 2)), nullptr, 16)));
          i += 3;
          continue;
        }
        if ((c & 0xC0) == 0x80) continue;  // the rest of a UTF-8 character
        outside = outside || c < 0x20 || c > 0x7F;
        chars.push_back(int16_t(c));
      }
      const int length = TextLength(s);
      if (int(chars.size()) > length)
        return fail(QuoteInput(value) + " has " + std::to_string(chars.size()) + " characters: " + ValidValues(s));
      if (outside) return fail(QuoteInput(value) + " has a character outside 0x20-0x7F: " + ValidValues(s));
      // The rest of the field is blanks, as a page shows an untyped place.
      for (int k = 0; k < length; ++k) image.data[TextByte(s, k)] = k < int(chars.size()) ? chars[size_t(k)] : ' ';
      return true;
    }
    default: return fail("read-only");
  }
}

std::vector<int16_t> SelectionValues(const Setting& sel) { return Cycle(sel); }

std::string IdentityLine(const Image& image) {
  auto text = [&image](NamedSetting s) { return SettingText(s.row, image); };
  return "SERIAL " + text("serial_number") + "  RX " + text("frequency_mhz") + " MHz (" +
         text("frequency_lower_mhz") + "-" + text("frequency_upper_mhz") + ")  PASSWORD " +
         text("password_enabled");
}

}  // namespace t726
