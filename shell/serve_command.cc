#include "shell/serve_command.h"

#include <cstdio>

#include "desk/desk_server.h"
#include "desk/desk_token.h"
#include "platform/quit_signals.h"
#include "platform/quoted_input.h"
#include "register/number_range.h"
#include "commands/exit_status.h"
#include "shell/register_subcommand.h"

namespace t726 {
namespace {

void Line(std::FILE* to, const std::string& text) {
  std::fputs((text + "\n").c_str(), to);
  std::fflush(to);
}

// "FIRST-LAST[/STEP],..."; empty, or what is wrong with the first that is.
std::string ParseRanges(const std::string& text, std::vector<NumberRange>& out) {
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find(',', at), text.size());
    NumberRange range;
    if (std::string why = ParseRange(text.substr(at, end - at), kCapcodeBounds, range); !why.empty()) return why;
    out.push_back(range);
    at = end + 1;
  }
  return {};
}

}  // namespace

int RunServe(const ProgramOptions& options, std::string& err) {
  DeskOptions desk;
  desk.reg = RegisterOptionsFor(options, false);
  if (!options.listen.empty()) desk.listen = options.listen;
  if (!options.ranges.empty()) {
    if (std::string why = ParseRanges(options.ranges, desk.ranges); !why.empty()) {
      err += "t726prog: register serve: --ranges " + why + "\n";
      return kExitUsage;
    }
  }
  if (!options.token_file.empty()) {
    std::string why;
    if (!ReadTokenFile(options.token_file, desk.token, &why)) {
      err += "t726prog: register serve: " + QuoteInput(options.token_file) + ": " + why + "\n";
      return kExitUsage;
    }
  }
  QuitSignals quit;
  desk.stop = [] { return QuitSignals::pending() != 0; };
  desk.log = [](const std::string& line) { Line(stderr, line); };
  desk.ready = [](const std::string& url) {
    Line(stdout, url);
    Line(stderr, "t726prog: register serve: the desk is at " + url + " (Ctrl-C stops it)");
  };
  const DeskOutcome outcome = RunDesk(desk);
  switch (outcome.result) {
    case DeskResult::kStopped:
      Line(stderr, std::string("t726prog: register serve: stopped (") + QuitSignalName(QuitSignals::pending()) + ")");
      return kExitOk;
    case DeskResult::kRefused:
      err += "t726prog: register serve: " + outcome.text + "\n";
      return kExitUsage;
    case DeskResult::kCannotListen:
    case DeskResult::kNoRegister:
      err += "t726prog: register serve: " + outcome.text + "\n";
      return kExitCouldNot;
  }
  return kExitCouldNot;
}

}  // namespace t726
