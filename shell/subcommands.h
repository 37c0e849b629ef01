// The shell's subcommands on image files: show, diff and set. They touch no
// port and run no calibration; what they print goes into `out` (stdout) and
// `err` (stderr), and they return the exit status (shell/exit_status.h).
#pragma once

#include <string>
#include <vector>

#include "image/image.h"
#include "image/setting_diff.h"  // FormatDiff, DiffSettings: diff's lines
#include "image/settings_table.h"
#include "platform/files.h"
#include "shell/options.h"

namespace t726 {

// True for a subcommand this layer runs.
bool IsFileSubcommand(const std::string& command);

int RunFileSubcommand(const ProgramOptions& options, Files& files, std::string& out, std::string& err);

// Every setting of an image in screen form, in the table's order: name and
// the value as show prints it.
struct SettingLine {
  std::string name, value;
  const Setting* setting;  // the row the line is of
};
std::vector<SettingLine> SettingLines(const Image& screen_view);
// "name: value" lines of the image in screen form, or one JSON object
// (commands/settings_json.h).
std::string FormatShow(const Image& screen_view, bool json);

}  // namespace t726
