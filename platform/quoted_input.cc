#include "platform/quoted_input.h"

#include <cstdio>

namespace t726 {

namespace {

constexpr std::string_view kMessageStart = "t726prog: ";

void AppendHex(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
  out += hex;
}

// A C1 control character (U+0080-U+009F) at text[i], as UTF-8 (C2 80-9F)
// or as a byte of its own (0x80-0x9F where no character leads to it): an
// 8-bit terminal takes 0x9B for CSI, as a UTF-8 one takes U+009B. Returns
// its length, or 0.
size_t C1Length(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  if (c < 0x80 || c > 0x9F) return 0;
  // A continuation byte of a character that started before it is no C1.
  size_t lead = i;
  while (lead > 0 && i - lead < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return 1;
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
  return length > i - (lead - 1) ? 0 : 1;
}

enum class LineEnds { kProgramsKept, kEscaped };

// `quoted`: also quotes and backslashes, for a value in quotes; otherwise
// control characters only, and (kProgramsKept) the program's line ends stay.
std::string Escaped(std::string_view text, bool quoted, LineEnds ends = LineEnds::kProgramsKept) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (const size_t c1 = C1Length(text, i); c1 > 0) {
      for (size_t k = 0; k < c1; ++k) AppendHex(out, static_cast<unsigned char>(text[i + k]));
      i += c1 - 1;
      continue;
    }
    // A line of the program's own ends the text or starts the next message.
    const bool line_end = ends == LineEnds::kProgramsKept && c == '\n' &&
                          (i + 1 == text.size() || text.substr(i + 1).starts_with(kMessageStart));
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
          AppendHex(out, c);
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

std::string QuotedText(std::string_view text) { return "\"" + Escaped(text, true) + "\""; }

std::string SafeMessageLines(std::string_view text) { return Escaped(text, false); }

std::string ShownName(std::string_view text) { return Escaped(text, false, LineEnds::kEscaped); }

void WriteMessages(std::FILE* to, std::string_view text) {
  const std::string safe = SafeMessageLines(text);
  std::fwrite(safe.data(), 1, safe.size(), to);
}

}  // namespace t726
