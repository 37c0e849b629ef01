/*
 * Checks the text forms of an image, hex bytes or 16-bit hex words, and the three readers that
 * take them back. What FormatImage and FormatWords write is read again and compared number for
 * number. Broken text then goes to the readers: when input ends early or stops being hex, the last
 * number read fills the rest, and when nothing can be read the destination stays untouched. The
 * ParseReport carries the count and a description of the problem.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>

#include "image/default_image.h"
#include "image/image_file.h"

namespace t726 {
namespace {

TEST(ImageFile, DefaultImageFileText) {
  const std::string text = DefaultImageFileText();
  // Each byte takes two digits and two spaces, so 256 * 4 = 1024 characters, and byte n starts at
  // 4 * n.
  ASSERT_EQ(text.size(), 1024u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.substr(0, 32), "47  E7  D4  1D  7F  00  FF  10  ");
  EXPECT_EQ(text.substr(4 * 29, 12), "FF  5a  FF  ");       // byte 30 is the odd one out
  EXPECT_EQ(text.substr(4 * 61, 16), "3C  28  FF  88  ");   // lower case from byte 64
  EXPECT_EQ(text.substr(4 * 64, 24), "88  f6  12  d6  0f  ff  ");
  EXPECT_EQ(text.substr(4 * 96, 16), "ef  ff  95  73  ");
  EXPECT_EQ(text.substr(4 * 252), "ff  ff  ff  ff  ");
  for (int i = 0; i < 256; ++i) {
    const bool lower = i == 30 || i >= 64;
    for (int d = 0; d < 2; ++d) {
      const char c = text[4 * i + d];
      // Digits have no case, so only letters are tested. The cast keeps the argument in the range
      // these functions allow where char is signed.
      if (isalpha(static_cast<unsigned char>(c))) {
        EXPECT_EQ(islower(static_cast<unsigned char>(c)) != 0, lower) << "byte " << i;
      }
    }
    EXPECT_EQ(text.substr(4 * i + 2, 2), "  ");
  }

  Image image;
  image.data.fill(0x5A);
  const ParseReport report = ParseImageAnyLength(text, image);
  EXPECT_TRUE(report.ok()) << report.problem;
  EXPECT_EQ(report.numbers_read, 256);
  EXPECT_EQ(image.data, DefaultImage().data);
  EXPECT_EQ(DefaultImage().form, TextForm::kPager);
}

TEST(ImageFile, WrittenFormatsAndTheirReaders) {
  Image image = DefaultImage();
  image.data[2] = 0x5C;
  // A value below 0x10 shows that the writers pad with a leading zero.
  image.data[3] = 0x07;

  const std::string upper = FormatImage(image, HexCase::kUpper);
  const std::string lower = FormatImage(image, HexCase::kLower);
  ASSERT_EQ(upper.size(), 1024u);
  EXPECT_EQ(upper.substr(0, 16), "47  E7  5C  07  ");
  EXPECT_EQ(lower.substr(0, 16), "47  e7  5c  07  ");
  EXPECT_EQ(upper.substr(1020), "FF  ");

  const std::string words = FormatWords(image);
  // Four digits and two spaces for each of 128 words make 768. The odd byte is the high half:
  // bytes 0x47 and 0xE7 become e747.
  ASSERT_EQ(words.size(), 768u);
  EXPECT_EQ(words.substr(0, 12), "e747  075c  ");
  EXPECT_EQ(words.find('\n'), std::string::npos);

  for (const std::string& text : {upper, lower}) {
    Image back;
    ParseReport r = ParseImageAnyLength(text, back);
    EXPECT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(back.data, image.data);

    int bytes[256] = {};
    r = ParseImageTwoDigit(text, bytes, 255);  // read-back file: 255 of its 256 numbers
    EXPECT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.numbers_read, 255);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(bytes[i], image.data[i]) << i;
    // The 256th number is in the text but was not asked for, so its slot must stay zero.
    EXPECT_EQ(bytes[255], 0);
  }

  uint16_t w[128] = {};
  const ParseReport r = ParseWords(words, w);
  EXPECT_TRUE(r.ok()) << r.problem;
  for (int k = 0; k < 128; ++k) ASSERT_EQ(w[k], image.word(k)) << k;
}

// 256 numbers "00".."FF" joined by `sep`, with entry `at` replaced by `token`.
std::string Numbers(const char* sep, int at = -1, const std::string& token = "") {
  // Odd entries are written in lower case, so one list exercises both: 170 appears as AA, 171 as
  // ab.
  std::string text;
  char cell[8];
  for (int i = 0; i < 256; ++i) {
    std::snprintf(cell, sizeof cell, i % 2 ? "%02x" : "%02X", i);
    text += i == at ? token : std::string(cell);
    text += sep;
  }
  return text;
}

enum class Reader { kAnyLength, kTwoDigit, kWords };

TEST(ImageFile, MalformedAndHandWrittenFiles) {
  struct Case {
    const char* name;
    Reader reader;
    std::string text;
    std::string problem;                  // "" = clean
    std::vector<std::pair<int, int>> want;  // entry, value (entry -1: nothing changed)
  };
  // Messages count entries from 1 but want counts from 0: the 1234 at index 12 is entry 13 and
  // keeps 0x34. The fixed-width readers split a long number instead, which shifts what follows:
  // 123 becomes 0x12 and 0x03, and the next number, 01, lands at index 2.
  const Case cases[] = {
      {"empty", Reader::kAnyLength, "", "empty file, nothing read", {{-1, 0}}},
      {"white space only", Reader::kTwoDigit, " \r\n\t ", "empty file, nothing read", {{-1, 0}}},
      {"text at the start", Reader::kAnyLength, "hello", "no hex number at the start, nothing read", {{-1, 0}}},
      {"short", Reader::kAnyLength, "01  02  03  ", "only 3 numbers, the rest repeat the last one",
       {{0, 1}, {2, 3}, {3, 3}, {255, 3}}},
      {"short words", Reader::kWords, "0102  0304", "only 2 numbers, the rest repeat the last one",
       {{1, 0x0304}, {127, 0x0304}}},
      {"non-hex text", Reader::kAnyLength, "01 02 zz 04", "not a hex number after entry 2, the rest repeat it",
       {{1, 2}, {2, 2}, {3, 2}, {255, 2}}},
      {"a sign is not a number", Reader::kAnyLength, "01 -2 03", "not a hex number after entry 1, the rest repeat it",
       {{0, 1}, {1, 1}}},
      {"above FF keeps low 8 bits", Reader::kAnyLength, Numbers("  ", 12, "1234"),
       "number above FF at entry 13, low 8 bits kept", {{11, 11}, {12, 0x34}, {13, 13}}},
      {"very long number", Reader::kAnyLength, Numbers(" ", 40, "FFFFFFFFFFFFFFFFFFFFFF01"),
       "number above FF at entry 41, low 8 bits kept", {{40, 0x01}, {41, 41}}},
      {"leading zeros are fine", Reader::kAnyLength, Numbers(" ", 7, "00000000000007"), "", {{7, 7}}},
      {"0x prefix", Reader::kAnyLength, Numbers(" ", 9, "0x09"), "", {{9, 9}, {10, 10}}},
      {"line breaks", Reader::kAnyLength, Numbers("\r\n"), "", {{0, 0}, {200, 200}, {255, 255}}},
      {"mixed case, no second space", Reader::kAnyLength, Numbers(" "), "", {{171, 171}, {255, 255}}},
      {"two-digit reader, line breaks", Reader::kTwoDigit, Numbers("\n"), "", {{0, 0}, {254, 254}}},
      {"two-digit reader splits 123", Reader::kTwoDigit, Numbers("  ", 0, "123"),
       "more than 2 digits at entry 1, read as two numbers", {{0, 0x12}, {1, 0x03}, {2, 0x01}}},
      {"word reader splits 12345", Reader::kWords, Numbers(" ", 0, "12345"),
       "more than 4 digits at entry 1, read as two numbers", {{0, 0x1234}, {1, 0x5}, {2, 0x01}}},
      {"extra numbers are ignored", Reader::kAnyLength, Numbers("  ") + "77  88", "", {{255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    image.data.fill(0x5A);
    int bytes[256];
    uint16_t words[128];
    // A known filler in every destination shows whether a reader that found nothing also wrote
    // nothing.
    std::fill(std::begin(bytes), std::end(bytes), 0x5A);
    std::fill(std::begin(words), std::end(words), 0x5A);
    ParseReport r;
    // Gives the checks below one way to look into any of the three destinations. The lambdas
    // capture by reference, so they must not outlive this pass of the loop.
    std::function<int(int)> entry;
    int count = 256;
    switch (c.reader) {
      case Reader::kAnyLength:
        r = ParseImageAnyLength(c.text, image);
        entry = [&](int i) { return int(image.data[i]); };
        break;
      case Reader::kTwoDigit:
        r = ParseImageTwoDigit(c.text, bytes, 255);
        entry = [&](int i) { return bytes[i]; };
        // Slot 255 is beyond what this reader was asked for, so the loops below leave it out.
        count = 255;
        break;
      case Reader::kWords:
        r = ParseWords(c.text, words);
        entry = [&](int i) { return int(words[i]); };
        count = 128;
        break;
    }
    EXPECT_EQ(r.problem, c.problem);
    for (const auto& [i, value] : c.want) {
      if (i < 0) {
        for (int k = 0; k < count; ++k) ASSERT_EQ(entry(k), 0x5A) << "entry " << k << " changed";
      } else {
        EXPECT_EQ(entry(i), value) << "entry " << i;
      }
    }
    // The elements are wider than a byte, so a value that was not cut to 8 bits would show here.
    // Words may exceed 0xFF and are skipped.
    for (int k = 0; k < count && c.reader != Reader::kWords; ++k) ASSERT_LE(entry(k), 0xFF);
  }
}

}  // namespace
}  // namespace t726
