#include "platform/quoted_input.h"

#include <cstdio>

namespace t726 {

std::string QuoteInput(std::string_view text) {
  size_t end = text.size();
  const bool cut = end > kQuotedInputMax;
  if (cut) {
    end = kQuotedInputMax;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  std::string out = "\"";
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
          out += hex;
        } else {
          out += char(c);
        }
    }
  }
  return out + (cut ? "\"..." : "\"");
}

}  // namespace t726
