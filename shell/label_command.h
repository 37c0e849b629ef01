// `t726prog label SERIAL`: a pager's label and settings sheet from the
// register, into a PDF or PNG file and, with --print, to the default
// printer through lp. Station mode makes the same for each pager it
// programs (--labels DIR).
#pragma once

#include <string>

#include "label/label_render.h"
#include "platform/files.h"
#include "register/register.h"
#include "shell/options.h"

namespace t726 {

// The label's file for pager `serial` in `dir`: SERIAL.pdf, the serial's
// characters that are no letter or digit as '_' (it names a file).
std::string LabelFileName(const std::string& dir, const std::string& serial);

// Draws pager `serial`'s label from the register into `file` (PDF or PNG by
// its name); empty, or what went wrong ("no pager 12345678 in the
// register", "cannot write FILE (reason)"). `unknown` is set when the
// register does not know the pager.
std::string MakeLabelFile(Register& reg, const std::string& serial, LabelPaper paper, const std::string& file,
                          Files& files, bool* unknown = nullptr);

// `file` to the default printer: `lp FILE`, found on the PATH. Empty, or
// what went wrong.
std::string PrintLabelFile(const std::string& file);

int RunLabelSubcommand(const ProgramOptions& options, Files& files, std::string& out, std::string& err);

}  // namespace t726
