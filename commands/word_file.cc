#include "commands/word_file.h"

#include <cstdint>
#include <optional>

#include "image/image_file.h"

namespace t726 {

bool CheckWordFile(Files& files, const Words& words, std::string* problem) {
  problem->clear();
  // If the word file does not read back as exactly these words, programming
  // would leave no true record of what the pager holds.
  std::string error;
  std::optional<std::string> text = files.read(kWordFile, &error);
  if (!text) {
    *problem = "cannot read (" + error + ")";
    return false;
  }
  uint16_t read_words[Image::kWords] = {};
  ParseReport report = ParseWords(*text, read_words, Image::kWords);
  if (!report.ok()) {
    *problem = report.problem;
    return false;
  }
  for (int k = 0; k < Image::kWords; ++k) {
    if (read_words[k] != words[size_t(k)]) {
      *problem = "word " + std::to_string(k) + " differs from the image";
      return false;
    }
  }
  return true;
}

}  // namespace t726
