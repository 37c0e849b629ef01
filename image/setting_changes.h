// Settings changed by name (NAME=VALUE), as the shell's set applies them to
// an image file: only the bits of the settings named change, then byte 61
// (folder total) and the record checksums follow, as a save would write them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "image/image.h"
#include "image/image_source.h"
#include "image/settings.h"

namespace t726 {

struct SettingChange {
  const Setting* setting = nullptr;
  std::string value;
};

// "NAME=VALUE": the name (any case) must be a setting's. False with *error.
bool ParseSettingChange(std::string_view text, SettingChange& out, std::string* error);

// The image as show reads it: text in screen form, erased text blank,
// every other byte as loaded.
Image ScreenView(const Image& image);

// Checks every change by the editor's rules, then applies them all to the
// image in the file's own form; on any error *error names the setting and
// its valid values and `source` is left as it was.
bool ApplySettingChanges(ImageSource& source, std::span<const SettingChange> changes, std::string* error);

}  // namespace t726
