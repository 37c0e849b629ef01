#include "image/image_file.h"

#include <cstdio>
#include <vector>

namespace t726 {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How one number is written in a file, in scanf's terms.
struct NumberSyntax {
  int max_digits;     // 0: any length ("%X"); 2 for "%02X  ", 4 for "%4X  "
  uint32_t limit;     // largest value an entry may hold; above it only the low bits are kept
};

struct ScanResult {
  std::vector<uint32_t> values;  // the numbers read, already reduced to `limit`'s bits
  ParseReport report;
};

// Reads up to `count` numbers the way the scanf formats do: white space is
// skipped, a number stops at its width or at the first non-hex character,
// and the first number that cannot be read ends the scan.
ScanResult Scan(std::string_view text, int count, NumberSyntax syntax) {
  ScanResult r;
  // Entries are counted from 1 in every text, as people count.
  std::string value_problem, value_cause;
  auto stop = [&r](std::string cause, const char* effect) {
    r.report.cause = cause;
    r.report.problem = cause + ", " + effect;
  };
  size_t pos = 0;
  auto skip_space = [&] {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
  };
  for (int i = 0; i < count; ++i) {
    skip_space();
    if (pos >= text.size()) {
      if (i == 0)
        stop("empty file", "nothing read");
      else
        stop("only " + std::to_string(i) + " numbers", "the rest repeat the last one");
      break;
    }
    // "%X" takes a 0x prefix in front of the digits.
    if (syntax.max_digits == 0 && text[pos] == '0' && pos + 2 < text.size() &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X') && HexDigit(text[pos + 2]) >= 0)
      pos += 2;
    uint64_t value = 0;
    bool above = false;
    int digits = 0;
    while (pos < text.size() && (syntax.max_digits == 0 || digits < syntax.max_digits)) {
      const int h = HexDigit(text[pos]);
      if (h < 0) break;
      value = value * 16 + uint64_t(h);
      if (value > syntax.limit) {
        above = true;
        value &= syntax.limit;  // the low bits are all that a long number leaves
      }
      ++digits;
      ++pos;
    }
    if (digits == 0) {
      if (i == 0)
        stop("no hex number at the start", "nothing read");
      else
        stop("not a hex number after entry " + std::to_string(i), "the rest repeat it");
      break;
    }
    if (value_problem.empty()) {
      if (above) {
        value_cause = "number above FF at entry " + std::to_string(i + 1);
        value_problem = value_cause + ", low 8 bits kept";
      } else if (syntax.max_digits != 0 && pos < text.size() && HexDigit(text[pos]) >= 0) {
        value_cause = "more than " + std::to_string(syntax.max_digits) + " digits at entry " +
                      std::to_string(i + 1);
        value_problem = value_cause + ", read as two numbers";
      }
    }
    r.values.push_back(uint32_t(value));
    if (syntax.max_digits != 0) skip_space();  // the two spaces of the format
  }
  r.report.numbers_read = int(r.values.size());
  // Where the scan stopped matters more than one odd value before it.
  if (r.report.problem.empty()) {
    r.report.problem = value_problem;
    r.report.cause = value_cause;
  }
  return r;
}

// Stores what was read; an entry with no number repeats the one before it,
// as the reader's holding variable would. Nothing read: nothing changes.
template <typename T>
void Store(const ScanResult& r, T* out, int count) {
  if (r.values.empty()) return;
  for (int i = 0; i < count; ++i)
    out[i] = i < int(r.values.size()) ? T(r.values[i]) : out[i - 1];
}

}  // namespace

std::string FormatImage(const Image& image, HexCase hex_case) {
  std::string text;
  text.reserve(4 * Image::kSize);
  char cell[8];
  for (int i = 0; i < Image::kSize; ++i) {
    const unsigned byte = unsigned(image.data[i] & 0xFF);
    if (hex_case == HexCase::kUpper)
      std::snprintf(cell, sizeof cell, "%02X  ", byte);
    else
      std::snprintf(cell, sizeof cell, "%02x  ", byte);
    text += cell;
  }
  return text;
}

std::string FormatWords(const Image& image) {
  std::string text;
  text.reserve(6 * Image::kWords);
  char cell[8];
  for (int k = 0; k < Image::kWords; ++k) {
    std::snprintf(cell, sizeof cell, "%04x  ", unsigned(image.word(k)));
    text += cell;
  }
  return text;
}

ParseReport ParseImageAnyLength(std::string_view text, Image& image, int count) {
  if (count > Image::kSize) count = Image::kSize;
  ScanResult r = Scan(text, count, {0, 0xFF});
  Store(r, image.data.data(), count);
  return r.report;
}

ParseReport ParseImageTwoDigit(std::string_view text, int* out, int count) {
  ScanResult r = Scan(text, count, {2, 0xFF});
  Store(r, out, count);
  return r.report;
}

ParseReport ParseWords(std::string_view text, uint16_t* words, int count) {
  ScanResult r = Scan(text, count, {4, 0xFFFF});
  Store(r, words, count);
  return r.report;
}

}  // namespace t726
