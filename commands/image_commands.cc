#include "commands/image_commands.h"

#include <optional>
#include <string>

#include "image/image_file.h"
#include "image/layout.h"

namespace t726 {

CommandOutcome SaveImage(Files& files, Image& image, Fields& fields) {
  CommandOutcome out;
  StoreFolderTotal(image.data, fields);
  FileResult saved = files.write(kSaveFile, FormatImage(image, HexCase::kUpper));
  if (!saved.ok) {
    out.result = Result::kCannotWrite;
    out.file = kSaveFile;
    out.reason = saved.error;
  }
  return out;
}

CommandOutcome LoadImage(Files& files, Image& image) {
  CommandOutcome out;
  out.file = kSaveFile;
  if (!files.exists(kSaveFile)) {
    out.result = Result::kNoFile;
    return out;
  }
  std::string error;
  std::optional<std::string> text = files.read(kSaveFile, &error);
  if (!text) {
    out.result = Result::kCannotRead;
    out.reason = error;
    return out;
  }
  // Parsed into a copy: a short or damaged save file changes nothing, so the
  // reader's cause is told without what it would have done with the rest.
  Image loaded;
  ParseReport report = ParseImageAnyLength(*text, loaded, Image::kSize);
  if (!report.ok()) {
    out.result = Result::kBadFile;
    out.reason = report.cause;
    return out;
  }
  image.data = loaded.data;
  // The save file holds the image as the editor showed it.
  image.form = TextForm::kScreen;
  return out;
}

}  // namespace t726
