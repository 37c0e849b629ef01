// Image text files ("%02X  " x 256, one line) and the word file
// ("%04x  " x 128), and their readers.
#pragma once

#include <string>
#include <string_view>

#include "image/image.h"

namespace t726 {

// The image files of the working directory.
inline constexpr const char* kWorkingImageFile = "medialp.c";  // the image the editor and write take
inline constexpr const char* kReadBackFile = "eedata.c";       // the last read of the pager
inline constexpr const char* kWordFile = "eedata1.c";          // the words a write sends

enum class HexCase { kUpper, kLower };

std::string FormatImage(const Image& image, HexCase hex_case);
std::string FormatWords(const Image& image);

// What a reader found wrong with a file; empty when it was clean. The
// caller puts the file name in front ("medialp.c: ...").
struct ParseReport {
  int numbers_read = 0;     // numbers obtained before the text ran out or stopped matching
  // One short phrase, e.g. "only 200 numbers, the rest repeat the last one",
  // "not a hex number after entry 40, the rest repeat it",
  // "number above FF at entry 12, low 8 bits kept" (entries counted from 1).
  // Where the reading stopped is told in preference to an odd value before it.
  std::string problem;
  // The same without what the reader made of it ("number above FF at entry
  // 12"), for a caller that takes nothing from the file.
  std::string cause;
  bool ok() const { return problem.empty(); }
};

// The readers work as the scanf formats do: white space between numbers (line
// breaks included) is skipped, both digit cases are accepted, and the first
// number that cannot be read ends the reading; every later entry then holds
// the value of the entry before it. A file with no number at all changes
// nothing. Text after the `count` numbers is ignored. The readers do not set
// image.form: the caller knows which form the file holds.

// Reads `count` numbers of any length ("%X", a 0x prefix allowed, no sign)
// into data[0..count-1]. A number above 0xFF keeps its low 8 bits.
ParseReport ParseImageAnyLength(std::string_view text, Image& image, int count = 256);
// Reads `count` numbers of at most two hex digits ("%02X  ") into `out`.
ParseReport ParseImageTwoDigit(std::string_view text, int* out, int count);
// Reads 128 numbers of at most four hex digits ("%4X  ").
ParseReport ParseWords(std::string_view text, uint16_t* words, int count = 128);

}  // namespace t726
