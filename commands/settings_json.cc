#include "commands/settings_json.h"

#include "image/settings.h"

namespace t726 {

JsonDocument ImageSettingsJson(const Image& screen_view) {
  JsonDocument d{Json::object(), JsonDocument::Rows::kTop, {}};
  for (const Setting& s : Settings()) {
    const std::string text = SettingText(s, screen_view);
    d.value[s.name] = s.json == JsonKind::kNumber ? JsonNumberOrString(text) : Json(text);
  }
  return d;
}

}  // namespace t726
