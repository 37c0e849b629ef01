/*
 * Turns NAME=VALUE text into changes and applies a batch of them to an image, all or none. Values
 * are checked and stored in a screen-form copy, which is then encoded into the file's own form.
 * From there only the bits of the changed settings are copied over the loaded image, unless a new
 * country calls for the text to be encoded again. The source is replaced last, so an error on the
 * way leaves it as it was.
 */
#include "image/setting_changes.h"

#include <cctype>

#include "image/checksum.h"
#include "image/country.h"
#include "image/decode.h"
#include "image/layout.h"
#include "platform/quoted_input.h"

namespace t726 {
namespace {

// The mask decides bit by bit: with mask 0x30, a target byte 0xC5 and a source byte 0x1A give
// 0xD5.
void CopyFootprint(const Setting& s, const Image& from, Image& to) {
  const Footprint f = SettingFootprint(s);
  for (int i = 0; i < f.count; ++i) {
    int16_t& b = to.data[f.byte[i]];
    b = int16_t((b & ~f.mask[i] & 0xFF) | (from.data[f.byte[i]] & f.mask[i]));
  }
}

}  // namespace

bool ParseSettingChange(std::string_view text, SettingChange& out, std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    *error = QuoteInput(text) + " is not NAME=VALUE";
    return false;
  }
  // The first '=' splits the text, so the value may hold further ones or be empty.
  std::string name(text.substr(0, eq));
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  const Setting* s = FindSetting(name);
  if (s == nullptr) {
    *error = "no setting is named " + QuoteInput(text.substr(0, eq)) + " (t726prog settings lists them)";
    return false;
  }
  out.setting = s;
  out.value = std::string(text.substr(eq + 1));
  return true;
}

Image ScreenView(const Image& image) {
  Image view = image;
  ToScreenForm(view);
  return view;
}

bool ApplySettingChanges(ImageSource& source, std::span<const SettingChange> changes, std::string* error) {
  for (size_t i = 0; i < changes.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (changes[i].setting == changes[j].setting) {
        // Which of two values was meant cannot be guessed.
        *error = std::string(changes[i].setting->name) + " is given twice";
        return false;
      }
  Image work = ScreenView(source.image);
  for (const SettingChange& c : changes)
    if (!StoreSettingText(*c.setting, c.value, work, error)) return false;

  // The text of a pager-form file goes back into pager form for the country
  // the image now selects; a new country re-encodes every title, as the
  // editor's write would.
  Image encoded = work;
  const bool pager_form = source.image.form == TextForm::kPager;
  if (pager_form) ScreenToPager(encoded);
  const bool new_country = work.data[layout::kCountryByte] != source.image.data[layout::kCountryByte];

  Image out = source.image;
  for (const SettingChange& c : changes) CopyFootprint(*c.setting, encoded, out);
  if (pager_form && new_country)
    for (const Setting& s : Settings())
      if (s.kind == SettingKind::kText) CopyFootprint(s, encoded, out);

  Fields fields;
  ReadFields(out, fields);
  // Byte 61 lies in record 3, whose checksum is byte 62, so the total must be stored before the
  // checksums are refreshed.
  StoreFolderTotal(out.data, fields);
  RefreshChecksums(out);
  source.image = out;
  return true;
}

}  // namespace t726
