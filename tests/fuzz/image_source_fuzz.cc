// The subcommands' file loader on arbitrary file contents, under every kind
// of name: a file is refused with a reason or taken, and a taken one written
// back in its own form loads again as the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings.h"

using namespace t726;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view content(reinterpret_cast<const char*>(bytes), size);
  for (const char* name : {"medialp.c", "eedata1.c", "save.txt"}) {
    ImageSource source;
    std::string why;
    if (!ParseImageSource(name, content, source, &why)) {
      if (why.empty()) std::abort();
      continue;
    }
    for (int16_t v : source.image.data)
      if (v < 0 || v > 0xFF) std::abort();
    if (source.form == FileForm::kDump && size != 256 && size != 512) std::abort();
    ImageSource back;
    if (!ParseImageSource(name, FormatImageSource(source), back, &why)) std::abort();
    if (back.image.data != source.image.data || back.form != source.form || back.tail != source.tail)
      std::abort();
    // Every setting reads as text from whatever the file held.
    const Image view = ScreenView(source.image);
    for (const Setting& s : Settings()) SettingText(s, view);
  }
  return 0;
}
