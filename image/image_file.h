// Image text files ("%02X  " x 256, one line) and the word file
// ("%04x  " x 128), and their readers.
#pragma once

#include <string>
#include <string_view>

#include "image/image.h"

namespace t726 {

enum class HexCase { kUpper, kLower };

std::string FormatImage(const Image& image, HexCase hex_case);
std::string FormatWords(const Image& image);

// What a reader found wrong with a file; empty when it was clean.
struct ParseReport {
  int numbers_read = 0;     // numbers obtained before the text ran out or stopped matching
  std::string problem;      // e.g. "only 12 numbers", "not a hex number at entry 40"
  bool ok() const { return problem.empty(); }
};

// Reads `count` numbers of any length ("%X") into data[0..count-1]. An entry
// for which no number could be read keeps the value of the entry before it;
// a number above 0xFF keeps its low 8 bits.
ParseReport ParseImageAnyLength(std::string_view text, Image& image, int count = 256);
// Reads `count` numbers of at most two hex digits ("%02X  ") into `out`.
ParseReport ParseImageTwoDigit(std::string_view text, int* out, int count);
// Reads 128 numbers of at most four hex digits ("%4X  ").
ParseReport ParseWords(std::string_view text, uint16_t* words, int count = 128);

}  // namespace t726
