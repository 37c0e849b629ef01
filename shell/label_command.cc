#include "shell/label_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "label/label_sheet.h"
#include "platform/quoted_input.h"
#include "commands/exit_status.h"
#include "shell/register_subcommand.h"

extern char** environ;

namespace t726 {

std::string LabelFileName(const std::string& dir, const std::string& serial) {
  std::string name;
  for (char c : serial) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (name.empty()) name = "unknown";
  return (dir.empty() ? std::string() : dir + "/") + name + ".pdf";
}

std::string MakeLabelFile(Register& reg, const std::string& serial, LabelPaper paper, const std::string& file,
                          Files& files, bool* unknown) {
  LabelSheet sheet;
  if (RegisterOutcome got = GatherLabel(reg, serial, sheet); !got.ok()) {
    if (unknown) *unknown = got.result == RegisterResult::kUnknownPager;
    return RegisterOutcomeText(got);
  }
  std::string bytes, why;
  if (!RenderLabel(sheet, paper, LabelFormatOfName(file), bytes, &why)) return why;
  if (FileResult saved = files.write(file, bytes); !saved.ok)
    return "cannot write " + ShownName(file) + " (" + saved.error + ")";
  return {};
}

std::string PrintLabelFile(const std::string& file) {
  // lp queues a copy of the file and returns; its own messages go to our
  // standard error as they are.
  const char* argv[] = {"lp", file.c_str(), nullptr};
  pid_t pid = 0;
  if (int e = posix_spawnp(&pid, "lp", nullptr, nullptr, const_cast<char* const*>(argv), environ); e != 0)
    return std::string("cannot run lp to print ") + ShownName(file) + " (" + std::strerror(e) +
           (e == ENOENT ? "; Debian's cups-client has it" : "") + ")";
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return "lp did not print " + ShownName(file) +
         (WIFEXITED(status) ? " (exit " + std::to_string(WEXITSTATUS(status)) + ")"
                            : " (ended by signal " + std::to_string(WTERMSIG(status)) + ")");
}

int RunLabelSubcommand(const ProgramOptions& options, Files& files, std::string& out, std::string& err) {
  auto fail = [&err](const std::string& text, int status) {
    err += "t726prog: label: " + text + "\n";
    return status;
  };
  LabelPaper paper = LabelPaper::k62mm;
  if (!options.paper.empty()) ParseLabelPaper(options.paper, paper);  // the parser checked it
  const std::string& serial = options.operands[0];
  RegisterOptions ro = RegisterOptionsFor(options, false);
  ro.queries_only = true;
  Register reg;
  if (RegisterOutcome opened = OpenRegister(ro, reg); !opened.ok())
    return fail(RegisterOutcomeText(opened), kExitCouldNot);
  const std::string file = options.label_out.empty() ? LabelFileName(options.dir, serial) : options.label_out;
  bool unknown = false;
  if (std::string why = MakeLabelFile(reg, serial, paper, file, files, &unknown); !why.empty())
    return fail(why, unknown ? kExitDiffers : kExitCouldNot);
  if (options.print)
    if (std::string why = PrintLabelFile(file); !why.empty()) return fail(why, kExitCouldNot);
  if (!options.quiet)
    out += ShownName(file) + ": pager " + ShownName(serial) + "'s label (" + LabelPaperName(paper) + ")" +
           (options.print ? ", sent to the printer" : "") + "\n";
  return kExitOk;
}

}  // namespace t726
