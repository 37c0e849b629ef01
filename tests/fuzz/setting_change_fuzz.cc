// NAME=VALUE on arbitrary text: a change is refused with a message naming
// the setting's values and leaving the image as it was, or it is taken and
// the setting then reads back as a value set accepts again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/default_image.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings.h"

using namespace t726;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  // The first byte picks a setting by number too, so values reach every kind
  // even when the fuzzer has not found a name yet.
  std::string change(text);
  if (size > 0 && change.find('=') == std::string::npos) {
    const auto settings = Settings();
    change = std::string(settings[bytes[0] % settings.size()].name) + "=" + std::string(text.substr(1));
  }
  SettingChange c;
  std::string error;
  if (!ParseSettingChange(change, c, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (TextForm form : {TextForm::kPager, TextForm::kScreen}) {
    ImageSource source;
    source.image = DefaultImage();
    source.image.form = form;
    const ImageSource before = source;
    if (!ApplySettingChanges(source, {&c, 1}, &error)) {
      if (error.find(c.setting->name) != 0) std::abort();
      if (source.image.data != before.image.data) std::abort();
      continue;
    }
    for (int16_t v : source.image.data)
      if (v < 0 || v > 0xFF) std::abort();
    // What show prints for it is a value set takes (show escapes DEL, which
    // set takes as it is).
    const std::string shown = SettingText(*c.setting, ScreenView(source.image));
    if (shown.find("\\x") != std::string::npos) continue;
    SettingChange again{c.setting, shown};
    ImageSource copy = source;
    if (!ApplySettingChanges(copy, {&again, 1}, &error)) std::abort();
  }
  return 0;
}
