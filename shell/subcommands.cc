#include "shell/subcommands.h"

#include <array>
#include <cstdio>

#include "commands/outcome.h"
#include "commands/settings_json.h"
#include "image/checksum.h"
#include "image/layout.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings.h"
#include "commands/exit_status.h"
#include "shell/pager_subcommands.h"
#include "shell/settings_list.h"

namespace t726 {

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
  out += FormatShow(ScreenView(source.image), o.json);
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

std::string FormatShow(const Image& screen_view, bool json) {
  if (json) return ImageSettingsJson(screen_view).text();
  std::string out;
  for (const SettingLine& l : SettingLines(screen_view)) out += l.name + ": " + l.value + "\n";
  return out;
}

}  // namespace t726
