#include "platform/quoted_input.h"

#include <cstdio>

namespace t726 {

namespace {

constexpr std::string_view kMessageStart = "t726prog: ";

// `quoted`: also quotes and backslashes, for a value in quotes; otherwise
// control characters only, and line ends stay.
std::string Escaped(std::string_view text, bool quoted) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A line of the program's own ends the text or starts the next message.
    const bool line_end = c == '\n' && (i + 1 == text.size() || text.substr(i + 1).starts_with(kMessageStart));
    if (!quoted && (line_end || c == '"' || c == '\\')) {
      out += char(c);
      continue;
    }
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
  return out;
}

}  // namespace

std::string QuoteInput(std::string_view text) {
  size_t end = text.size();
  const bool cut = end > kQuotedInputMax;
  if (cut) {
    end = kQuotedInputMax;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  return "\"" + Escaped(text.substr(0, end), true) + (cut ? "\"..." : "\"");
}

std::string SafeMessageLines(std::string_view text) { return Escaped(text, false); }

void WriteMessages(std::FILE* to, std::string_view text) {
  const std::string safe = SafeMessageLines(text);
  std::fwrite(safe.data(), 1, safe.size(), to);
}

}  // namespace t726
