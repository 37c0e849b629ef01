#include "commands/json_document.h"

#include <charconv>
#include <cstdint>

namespace t726 {
namespace {

// A frequency in MHz, the only fraction the program gives, keeps the four
// decimals the form shows (152.8400), as the shell has always printed it.
constexpr size_t kLeastDecimals = 4;

void String(const std::string& text, std::string& out) {
  // Bytes that are not UTF-8 (a station name typed in another encoding)
  // become U+FFFD, so the document stays JSON.
  const std::string quoted = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  // DEL and the C1 controls are legal in JSON but drive a terminal the
  // document is read on: escaped like the C0 controls the library escapes.
  for (size_t i = 0; i < quoted.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(quoted[i]);
    const unsigned char next = i + 1 < quoted.size() ? static_cast<unsigned char>(quoted[i + 1]) : 0;
    if (c == 0x7F) {
      out += "\\u007f";
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 0xF];
      ++i;
    } else {
      out += char(c);
    }
  }
}

void Float(double value, std::string& out) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  std::string n(text, ec == std::errc() ? end : text);
  if (n.find_first_of("en") == std::string::npos) {  // not 1e+21, inf or nan
    size_t point = n.find('.');
    if (point == std::string::npos) {
      point = n.size();
      n += '.';
    }
    while (n.size() - point - 1 < kLeastDecimals) n += '0';
  }
  out += n;
}

void Inline(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        String(key, out);
        out += ": ";
        Inline(member, out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      for (size_t i = 0; i < value.size(); ++i) {
        if (i) out += ", ";
        Inline(value[i], out);
      }
      out += ']';
      break;
    }
    case Json::value_t::string: String(value.get_ref<const std::string&>(), out); break;
    case Json::value_t::number_float: Float(value.get<double>(), out); break;
    default: out += value.dump(); break;  // null, true, false, whole numbers
  }
}

// The items of a list or an object one to a line, indented by two.
void LineEach(const Json& value, std::string& out) {
  const bool object = value.is_object();
  out += object ? '{' : '[';
  if (!value.empty()) {
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      out += first ? "\n  " : ",\n  ";
      first = false;
      if (object) {
        String(key, out);
        out += ": ";
      }
      Inline(item, out);
    }
    out += '\n';
  }
  out += object ? '}' : ']';
}

// "152.8400" -> true with the number; "05" -> 5.
bool Decimal(const std::string& text, Json& out) {
  size_t point = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' && point == std::string::npos && i > 0) {
      point = i;
    } else if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  if (text.empty() || point == text.size() - 1) return false;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (point == std::string::npos) {
    uint64_t n = 0;
    if (std::from_chars(begin, end, n).ec != std::errc()) return false;
    out = n;
  } else {
    double d = 0;
    if (std::from_chars(begin, end, d).ec != std::errc()) return false;
    out = d;
  }
  return true;
}

}  // namespace

std::string JsonDocument::text() const {
  std::string out;
  const bool member_rows = rows == Rows::kMember && value.is_object();
  if (rows == Rows::kTop && value.is_structured()) {
    LineEach(value, out);
  } else if (member_rows) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      String(key, out);
      out += ": ";
      if (key == rows_member && member.is_structured()) {
        LineEach(member, out);
      } else {
        Inline(member, out);
      }
    }
    out += '}';
  } else {
    Inline(value, out);
  }
  return out + "\n";
}

std::string JsonListWriter::item(const Json& value) {
  std::string out = items_++ ? ",\n  " : "[\n  ";
  Inline(value, out);
  return out;
}

std::string JsonListWriter::end() const { return items_ ? "\n]\n" : "[]\n"; }

Json JsonNumberOrString(const std::string& text) {
  Json n;
  return Decimal(text, n) ? n : Json(text);
}

Json JsonNumberOrNull(const std::string& text) {
  Json n;
  return Decimal(text, n) ? n : Json();
}

}  // namespace t726
