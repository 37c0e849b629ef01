#include "shell/subcommands.h"

#include <array>
#include <cstdio>

#include "commands/outcome.h"
#include "image/checksum.h"
#include "image/layout.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings.h"
#include "commands/exit_status.h"
#include "shell/pager_subcommands.h"
#include "shell/settings_list.h"

namespace t726 {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

// A decimal number as JSON writes it ("05" -> 5, "155.9750" as it is), or
// empty when the text is not one (an erased frequency, say).
std::string JsonNumber(const std::string& text) {
  size_t digits_before = 0, point = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' && point == text.size() && i > 0) {
      point = i;
    } else if (text[i] < '0' || text[i] > '9') {
      return {};
    } else if (point == text.size()) {
      ++digits_before;
    }
  }
  if (digits_before == 0 || point == text.size() - 1) return {};
  size_t start = 0;
  while (start + 1 < point && text[start] == '0') ++start;
  return text.substr(start);
}

std::string JsonValue(const Setting& s, const std::string& text) {
  return s.json == JsonKind::kNumber ? JsonNumberOrString(text) : JsonString(text);
}

}  // namespace

std::string JsonNumberOrString(const std::string& text) {
  const std::string n = JsonNumber(text);
  return n.empty() ? JsonString(text) : n;
}

namespace {

bool Load(Files& files, const std::string& command, const std::string& name, ImageSource& source,
          std::string& err) {
  std::string why;
  if (LoadImageSource(files, name, source, &why)) return true;
  err += "t726prog: " + command + ": " + name + ": " + why + "\n";
  return false;
}

int Show(const ProgramOptions& o, Files& files, std::string& out, std::string& err) {
  ImageSource source;
  if (!Load(files, o.command, o.operands[0], source, err)) return kExitCouldNot;
  out += FormatShow(SettingLines(ScreenView(source.image)), o.json);
  return kExitOk;
}

int Diff(const ProgramOptions& o, Files& files, std::string& out, std::string& err) {
  ImageSource a, b;
  if (!Load(files, o.command, o.operands[0], a, err) || !Load(files, o.command, o.operands[1], b, err))
    return kExitCouldNot;
  const std::string lines = FormatDiff(a.image, b.image);
  out += lines;
  return lines.empty() ? kExitOk : kExitDiffers;
}

int Set(const ProgramOptions& o, Files& files, std::string& out, std::string& err) {
  const std::string& name = o.operands[0];
  std::vector<SettingChange> changes;
  std::string why;
  for (size_t k = 1; k < o.operands.size(); ++k) {
    SettingChange c;
    if (!ParseSettingChange(o.operands[k], c, &why)) {
      err += "t726prog: set: " + why + " - " + name + " not changed\n";
      return kExitUsage;
    }
    changes.push_back(c);
  }
  ImageSource source;
  if (!Load(files, o.command, name, source, err)) return kExitCouldNot;
  // Fresh checksums over a damaged record would hide the damage for good,
  // unless asked for; a dump's are judged as a text file's.
  int repaired = -1;
  ImageSource judged = source;
  judged.form = source.form == FileForm::kDump ? FileForm::kText : source.form;
  if (std::string refusal = RefuseDamagedText(judged, o.repair, &repaired); !refusal.empty()) {
    err += "t726prog: set: " + name + ": " + refusal + " - not changed\n";
    return kExitCouldNot;
  }
  source.image = judged.image;
  const Image before = source.image;
  if (!ApplySettingChanges(source, changes, &why)) {
    err += "t726prog: set: " + why + " - " + name + " not changed\n";
    return kExitUsage;
  }
  FileResult written = files.write(name, FormatImageSource(source));
  if (!written.ok) {
    err += "t726prog: set: " + CannotWriteText(name, written.error) + " - not changed\n";
    return kExitCouldNot;
  }
  out += DiffSettings(before, source.image);
  // The file is what was asked for; a write would still refuse it.
  if (std::string refusal = WriteRefusal(source); !refusal.empty())
    err += "t726prog: set: " + name + ": " + refusal + " - write refuses it until that is changed\n";
  return kExitOk;
}

}  // namespace

bool IsFileSubcommand(const std::string& command) {
  return command == "show" || command == "diff" || command == "set" || command == "settings";
}

int RunFileSubcommand(const ProgramOptions& options, Files& files, std::string& out, std::string& err) {
  if (options.command == "show") return Show(options, files, out, err);
  if (options.command == "diff") return Diff(options, files, out, err);
  if (options.command == "set") return Set(options, files, out, err);
  if (options.command == "settings") {
    out += FormatSettingsList(options.json);
    return kExitOk;
  }
  err += "t726prog: no subcommand " + options.command + "\n";
  return kExitUsage;
}

std::vector<SettingLine> SettingLines(const Image& screen_view) {
  std::vector<SettingLine> lines;
  lines.reserve(Settings().size());
  for (const Setting& s : Settings()) lines.push_back({s.name, SettingText(s, screen_view), &s});
  return lines;
}

std::string FormatShow(const std::vector<SettingLine>& lines, bool json) {
  std::string out;
  if (!json) {
    for (const SettingLine& l : lines) out += l.name + ": " + l.value + "\n";
    return out;
  }
  out = "{\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    out += "  " + JsonString(lines[i].name) + ": " + JsonValue(*lines[i].setting, lines[i].value) +
           (i + 1 < lines.size() ? ",\n" : "\n");
  }
  return out + "}\n";
}

namespace {

// The lines of the settings that read differently in `a` and `b` (raw
// images); with `bytes`, also "byte N: AA -> BB" for every byte of the first
// `compared` whose differing bits no differing setting accounts for.
std::string DiffLines(const Image& a, const Image& b, int compared, bool bytes) {
  const Image va = ScreenView(a), vb = ScreenView(b);
  // Text in two forms is compared as the screen shows it.
  const bool same_form = a.form == b.form;
  std::array<int, Image::kSize> differ{}, explained{};
  for (int i = 0; i < Image::kSize; ++i)
    differ[size_t(i)] = same_form ? (a.data[size_t(i)] ^ b.data[size_t(i)]) & 0xFF
                                  : (va.data[size_t(i)] ^ vb.data[size_t(i)]) & 0xFF;
  std::string out;
  const Setting* checksums = nullptr;
  for (const Setting& s : Settings()) {
    if (s.kind == SettingKind::kChecksums) {
      checksums = &s;
      continue;
    }
    const std::string ta = SettingText(s, va), tb = SettingText(s, vb);
    if (ta == tb) continue;
    out += std::string(s.name) + ": " + ta + " -> " + tb + "\n";
    const Footprint f = SettingFootprint(s);
    for (int k = 0; k < f.count; ++k) explained[size_t(f.byte[k])] |= f.mask[k] & 0xFF;
  }
  if (checksums) {
    const std::string ta = SettingText(*checksums, va), tb = SettingText(*checksums, vb);
    if (ta != tb) out += "checksums: " + ta + " -> " + tb + "\n";
    // A record's checksum byte follows the settings in it.
    for (int r = 0; r < layout::kRecords; ++r) {
      bool record_changed = ta != tb;
      for (int i = 16 * r; i < 16 * r + 16; ++i) record_changed = record_changed || explained[size_t(i)] != 0;
      if (record_changed) explained[size_t(layout::checksum_byte(r))] = 0xFF;
    }
  }
  if (!bytes) return out;
  for (int i = 0; i < compared && i < Image::kSize; ++i)
    if (differ[size_t(i)] & ~explained[size_t(i)]) {
      char line[40];
      std::snprintf(line, sizeof line, "byte %d: %02X -> %02X\n", i, unsigned(a.data[size_t(i)] & 0xFF),
                    unsigned(b.data[size_t(i)] & 0xFF));
      out += line;
    }
  return out;
}

}  // namespace

std::string FormatDiff(const Image& a, const Image& b, int compared) { return DiffLines(a, b, compared, true); }

std::string DiffSettings(const Image& before, const Image& after) {
  return DiffLines(before, after, Image::kSize, false);
}

}  // namespace t726
