#include "shell/settings_list.h"

#include <vector>

#include "commands/json_document.h"
#include "image/settings.h"

namespace t726 {
namespace {

// A selection either names its values or prints them as numbers.
bool Numbered(const Setting& s) { return s.kind == SettingKind::kSelection && s.draw_labels.format != nullptr; }

const char* KindName(const Setting& s) {
  switch (s.kind) {
    case SettingKind::kSelection: return Numbered(s) ? "number" : "labels";
    case SettingKind::kCapcode: return "capcode";
    case SettingKind::kText: return "text";
    case SettingKind::kDigits: return "digits";
    case SettingKind::kCount: return "count";
    case SettingKind::kChecksums: return "checksums";
  }
  return "";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What a selection can hold, as show prints it (a numbered one as its number).
std::vector<std::string> Values(const Setting& s) {
  std::vector<std::string> out;
  for (int16_t v : SelectionValues(s))
    out.push_back(Numbered(s) ? std::to_string(LabelNumber(s.draw_labels, v)) : Trimmed(LabelText(s.draw_labels, v)));
  return out;
}

std::string TextLine(const Setting& s) {
  std::string values = "-";
  if (s.kind == SettingKind::kSelection) {
    values.clear();
    for (const std::string& v : Values(s)) values += (values.empty() ? "" : "|") + v;
  } else if (s.kind == SettingKind::kCapcode) {
    values = std::to_string(kCapcodeMin) + "-" + std::to_string(kCapcodeMax);
  } else if (s.kind == SettingKind::kText) {
    values = "up to " + std::to_string(TextLength(s)) + " characters";
  }
  const std::string place =
      s.page ? "page " + std::to_string(s.page) + " item " + std::to_string(s.item) : std::string("-");
  return std::string(s.name) + "\t" + KindName(s) + "\t" + (s.read_only ? "read-only" : "writable") + "\t" + place +
         "\t" + values + "\n";
}

Json JsonOf(const Setting& s) {
  Json o = {{"name", s.name}, {"kind", KindName(s)}, {"writable", !s.read_only}};
  o["page"] = s.page ? Json(s.page) : Json();
  o["item"] = s.page ? Json(s.item) : Json();
  if (s.kind == SettingKind::kSelection) {
    Json values = Json::array();
    for (const std::string& v : Values(s)) values.push_back(JsonNumberOrString(v));
    o["values"] = values;
  } else if (s.kind == SettingKind::kCapcode) {
    o["min"] = kCapcodeMin;
    o["max"] = kCapcodeMax;
  } else if (s.kind == SettingKind::kText) {
    o["max_length"] = TextLength(s);
  }
  return o;
}

}  // namespace

std::string FormatSettingsList(bool json) {
  std::string out;
  if (!json) {
    for (const Setting& s : Settings()) out += TextLine(s);
    return out;
  }
  JsonDocument d{{{"settings", Json::array()}}, JsonDocument::Rows::kMember, "settings"};
  for (const Setting& s : Settings()) d.value["settings"].push_back(JsonOf(s));
  return d.text();
}

}  // namespace t726
