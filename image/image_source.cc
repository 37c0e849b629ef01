#include "image/image_source.h"

#include "image/checksum.h"
#include "image/image_file.h"

namespace t726 {
namespace {

constexpr size_t kDumpSize = 256;
constexpr size_t k93C66DumpSize = 512;

std::string_view BaseName(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool IsWordFile(std::string_view name) { return BaseName(name) == kWordFile; }

// Every run of non-blank characters: what a reader takes for a number, or
// stops at.
int CountNumbers(std::string_view text) {
  int count = 0;
  bool in_number = false;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (!blank && !in_number) ++count;
    in_number = !blank;
  }
  return count;
}

}  // namespace

TextForm TextFormOfName(std::string_view name) {
  const std::string_view base = BaseName(name);
  return base == kWorkingImageFile || base == kReadBackFile || base == kWordFile ? TextForm::kPager : TextForm::kScreen;
}

FileForm FileFormOfName(std::string_view name) {
  if (name.size() >= 4 && name.substr(name.size() - 4) == ".bin") return FileForm::kDump;
  return IsWordFile(name) ? FileForm::kWords : FileForm::kText;
}

bool ParseImageSource(std::string_view name, std::string_view content, ImageSource& out, std::string* why) {
  ImageSource parsed;
  ParseReport report;
  if (IsWordFile(name)) {
    Words words{};
    report = ParseWords(content, words.data(), Image::kWords);
    parsed.image = ImageFromWords(words);
    parsed.form = FileForm::kWords;
  } else {
    report = ParseImageAnyLength(content, parsed.image, Image::kSize);
  }
  if (report.ok()) {
    parsed.image.form = TextFormOfName(name);
    parsed.numbers = CountNumbers(content);
    out = std::move(parsed);
    return true;
  }
  // A text file is tried first: a dump-sized file that reads as a whole
  // image text file is one.
  if (content.size() == kDumpSize || content.size() == k93C66DumpSize) {
    for (size_t i = 0; i < kDumpSize; ++i) out.image.data[i] = int16_t(static_cast<unsigned char>(content[i]));
    out.image.form = TextForm::kPager;
    out.form = FileForm::kDump;
    out.tail = std::string(content.substr(kDumpSize));
    return true;
  }
  *why = "neither an image text file (" + report.problem + ") nor a raw dump of 256 or 512 bytes (it has " +
         std::to_string(content.size()) + " bytes)";
  return false;
}

bool LoadImageSource(Files& files, const std::string& name, ImageSource& out, std::string* why) {
  std::string error;
  std::optional<std::string> content = files.read(name, &error);
  if (!content) {
    *why = "cannot read (" + error + ")";
    return false;
  }
  return ParseImageSource(name, *content, out, why);
}

int NumbersOfForm(FileForm form) {
  switch (form) {
    case FileForm::kText: return Image::kSize;
    case FileForm::kWords: return Image::kWords;
    case FileForm::kDump: return 0;
  }
  return 0;
}

std::string RefuseDamagedText(ImageSource& source, bool repair, int* repaired) {
  *repaired = -1;
  if (source.form == FileForm::kDump) return {};
  if (const int holds = NumbersOfForm(source.form); source.numbers > holds)
    return std::to_string(source.numbers) + " numbers where an image file has " + std::to_string(holds) +
           " (a number added by hand shifts every byte after it)";
  const int record = FirstBadRecord(source.image.data);
  if (record < 0) return {};
  if (!repair)
    return "record " + std::to_string(record + 1) +
           "'s checksum does not match (a damaged image; --repair recomputes the checksums)";
  RefreshChecksums(source.image);
  *repaired = record;
  return {};
}

std::string FormatImageSource(const ImageSource& source) {
  switch (source.form) {
    case FileForm::kText: return FormatImage(source.image, HexCase::kUpper);
    case FileForm::kWords: return FormatWords(source.image);
    case FileForm::kDump: {
      std::string bytes(kDumpSize, '\0');
      for (size_t i = 0; i < kDumpSize; ++i) bytes[i] = char(source.image.data[i] & 0xFF);
      return bytes + source.tail;
    }
  }
  return {};
}

}  // namespace t726
