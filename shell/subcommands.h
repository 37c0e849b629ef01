// The shell's subcommands on image files: show, diff and set. They touch no
// port and run no calibration; what they print goes into `out` (stdout) and
// `err` (stderr), and they return the exit status (shell/exit_status.h).
#pragma once

#include <string>
#include <vector>

#include "image/image.h"
#include "image/setting_diff.h"
#include "image/settings_table.h"
#include "platform/files.h"
#include "shell/options.h"

namespace t726 {

// True for a subcommand this layer runs.
bool IsFileSubcommand(const std::string& command);

int RunFileSubcommand(const ProgramOptions& options, Files& files, std::string& out, std::string& err);

// "name: value" lines, or one JSON object.
std::string FormatShow(const std::vector<SettingLine>& lines, bool json);
// `text` as a JSON string, quoted and escaped.
std::string JsonString(const std::string& text);
// A decimal number as JSON writes it ("05" -> 5, "155.9750" as it is), or
// the text as a JSON string when it is not one (an erased frequency, say).
std::string JsonNumberOrString(const std::string& text);

}  // namespace t726
