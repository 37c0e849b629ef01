// The shell's subcommands that reach the pager: read, write, verify, and
// show without a file. They drive the same commands as F1 and F2 and turn
// their outcomes into lines: results on `out` (stdout), failures on `err`
// (stderr, "t726prog: ..."), and an exit status of shell/exit_status.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/campaign_write.h"
#include "commands/outcome.h"
#include "image/image_source.h"
#include "platform/files.h"
#include "shell/options.h"
#include "shell/programming_log.h"

namespace t726 {

// read, write, verify, and show with no FILE.
bool IsPagerSubcommand(const ProgramOptions& options);

// Runs one with the port, the files and the clock of `ctx`; operand and
// --log files are absolute names in ctx.files, backups go under the
// working directory ctx.files stands for. `delivery`, when given, puts the
// run's results out; each part returns what failed, or empty.
struct Delivery {
  // Before the log row, so the row's result is the run's: the back-end's
  // files (trace, pager dump) on disk.
  std::function<std::string()> finish;
  // After the row (and the write's record), so output that cannot be
  // written costs neither: `out` onto stdout, which is then left empty.
  std::function<std::string(const std::string& out)> print;
};
// `report`, when given, gets the command's outcome and its log row (what
// a station prints for each pager). A station's command writes one pager.
struct PagerReport {
  CommandOutcome outcome;
  LogRow row;
  // station --campaign: what became of the pager (its line says it).
  CampaignStep campaign = {};
};
int RunPagerSubcommand(const ProgramOptions& options, const CommandContext& ctx, std::string& out,
                       std::string& err, const Delivery& delivery = {}, PagerReport* report = nullptr);

// What write would refuse in `source` before it looks at the port (equal
// capcodes, too little folder memory), or empty.
std::string WriteRefusal(const ImageSource& source);

// write's and verify's FILE and NAME=VALUE changes checked before anything
// is made: kExitOk, or the status with the failure line added to `err`.
int CheckPagerOperands(const ProgramOptions& options, Files& files, std::string& err);

// The image write and station would program (FILE with its NAME=VALUE
// changes) and the slots given next: ranges; false when the operands do
// not load (CheckPagerOperands says why).
bool OperandImage(const ProgramOptions& options, Files& files, ImageSource& source, std::vector<CapcodeRange>& ranges);

// A run that ends before it reaches the pager (FILE missing, --dir that
// cannot be made or is in use, no virtual pager): "t726prog: MESSAGE" on
// `err` and, but for a usage error, its row in the --log file. Returns
// `status`.
int FailBeforeThePager(const ProgramOptions& options, const std::string& message, int status, std::string& err);

// The progress line for a terminal: "\r" and the phase with its words of
// 128, e.g. "\rwriting 64/128"; `write` gets each text to print.
Progress ProgressLine(std::function<void(const std::string&)> write);
// What ends a progress line: blanks over it and the cursor back to its start.
std::string ClearProgressLine();

// Opens the register the options name (register.db in the working
// directory by default; made only by what writes a pager); with `shown`,
// a busy register is waited for on the progress line and *shown set. The
// problem, for "t726prog: COMMAND: ...", or empty; with `note`, what a
// register made beside records of earlier writes says (or empty).
std::string OpenFleetRegister(const ProgramOptions& options, Register& fleet, bool* shown,
                              std::string* note = nullptr);

// The whole run in this process: the working directory, the port, the
// progress line when stderr is a terminal (and not --quiet), the output.
int RunPagerProcess(const ProgramOptions& options);

}  // namespace t726
