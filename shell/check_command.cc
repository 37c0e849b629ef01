#include "shell/check_command.h"

#include <cstdio>
#include <memory>

#include "commands/json_document.h"
#include "platform/quit_signals.h"
#include "platform/quoted_input.h"
#include "commands/exit_status.h"
#include "shell/pager_subcommands.h"
#include "shell/pager_port.h"
#include "shell/subcommands.h"

namespace t726 {
namespace {

constexpr CheckStep kSteps[kCheckSteps] = {CheckStep::kPort, CheckStep::kDataOut, CheckStep::kChip,
                                           CheckStep::kReads, CheckStep::kRecords};

const char* StatusText(CheckStatus status) {
  switch (status) {
    case CheckStatus::kOk: return "ok";
    case CheckStatus::kFailed: return "FAILED";
    case CheckStatus::kSkipped: return "skipped";
  }
  return "";
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string TextLines(const CheckReport& report) {
  std::string out;
  for (int i = 0; i < kCheckSteps; ++i) {
    const CheckStepReport& s = report.step(kSteps[i]);
    std::string name = CheckStepName(kSteps[i]);
    for (char& c : name)
      if (c == '_') c = '-';
    std::string line = std::to_string(i + 1) + " " + Padded(name, 9) + Padded(StatusText(s.status), 8);
    line += s.detail;
    if (!s.cause.empty()) line += (s.detail.empty() ? "" : ": ") + s.cause;
    if (!s.advice.empty()) line += " - " + s.advice;
    // Causes and details may name a device, a directory or a record's text.
    out += ShownName(line) + "\n";
  }
  return out;
}

Json JsonLevel(int level) { return level < 0 ? Json() : Json(level); }

std::string JsonObject(const CheckReport& report) {
  JsonDocument d{{{"ok", report.ok()}}, JsonDocument::Rows::kTop, {}};
  for (CheckStep step : kSteps) {
    const CheckStepReport& s = report.step(step);
    Json& o = d.value[CheckStepName(step)];
    if (s.status == CheckStatus::kSkipped) continue;  // null
    o = {{"status", s.status == CheckStatus::kFailed ? "failed" : StatusText(s.status)}, {"detail", s.detail}};
    if (!s.cause.empty()) o["cause"] = s.cause;
    if (!s.advice.empty()) o["advice"] = s.advice;
    switch (step) {
      case CheckStep::kPort: break;
      case CheckStep::kDataOut:
        o["level"] = JsonLevel(report.rest_level);
        o["stuck"] = JsonLevel(report.stuck_level);
        break;
      case CheckStep::kChip:
        o["dummy_word0"] = JsonLevel(report.dummy_word0);
        o["dummy_word127"] = JsonLevel(report.dummy_word127);
        break;
      case CheckStep::kReads: o["differing_word"] = JsonLevel(report.differing_word); break;
      case CheckStep::kRecords:
        o["blank"] = report.blank;
        o["bad_record"] = JsonLevel(report.bad_record < 0 ? -1 : report.bad_record + 1);
        o["cut_off_writes"] = report.cut_off_writes;
        if (!report.serial_number.empty()) {
          o["serial_number"] = report.serial_number;
          o["frequency_mhz"] = JsonNumberOrString(report.frequency_mhz);
        }
        break;
    }
  }
  return d.text();
}

}  // namespace

std::string FormatCheck(const CheckReport& report, bool json) {
  return json ? JsonObject(report) : TextLines(report);
}

int RunCheckProcess(const ProgramOptions& options) {
  // A quit signal ends the reads at a word boundary, the port left idle.
  QuitSignals deferral;
  std::string error;
  // Nothing is written into the working directory (not even made): it is
  // not locked, and its records of cut-off writes are only read.
  bool directory_problem = false;
  std::unique_ptr<PagerPort> pager = PagerPort::Open(options, false, &error, &directory_problem);
  // A --dir that cannot be used stops the run before any step: the port
  // was never tried, so the report would blame the wrong thing.
  if (!pager && directory_problem) {
    WriteMessages(stderr, "t726prog: check: " + error + "\n");
    return kExitCouldNot;
  }
  if (!pager) {
    // A port that cannot be opened at all (a locked or missing virtual
    // pager, a bad fault) is the first step failing, in the same report.
    CheckReport report;
    report.step(CheckStep::kPort) = {CheckStatus::kFailed, "the port cannot be had", error,
                                     "fix that, then run t726prog check again"};
    for (int i = 1; i < kCheckSteps; ++i) report.step(kSteps[i]).cause = "no port";
    std::fputs(FormatCheck(report, options.json).c_str(), stdout);
    return kExitDiffers;
  }
  Register fleet;
  if (std::string problem = OpenFleetRegister(options, fleet, nullptr); !problem.empty()) {
    WriteMessages(stderr, "t726prog: check: " + problem + "\n");
    return kExitCouldNot;
  }
  // The check's event, in a register that is there (check makes none).
  const CheckRecording recording{&fleet, [](const CheckReport& checked) {
                                   return checked.ok() ? RegisterWords{"ok", kExitOk}
                                                       : RegisterWords{"a step is not ok", kExitDiffers};
                                 }};
  const CheckReport report =
      RunCheck(pager->link(), &pager->files(), [] { return QuitSignals::pending() != 0; }, recording);
  std::fputs(FormatCheck(report, options.json).c_str(), stdout);
  if (!report.recorded.ok()) {
    WriteMessages(stderr,
                  "t726prog: check: the register misses this check: " + RegisterOutcomeText(report.recorded) + "\n");
    return kExitCouldNot;
  }
  if (const int signal_number = QuitSignals::pending(); signal_number != 0) {
    pager->Finish();
    std::fprintf(stderr, "t726prog: check: stopped by %s: the pager was only read and is as it was\n",
                 QuitSignalName(signal_number));
    return ExitForSignal(signal_number);
  }
  // A trace asked for and not kept is a failure of its own.
  if (std::string problem = pager->Finish(); !problem.empty()) {
    WriteMessages(stderr, "t726prog: " + problem + "\n");
    return kExitCouldNot;
  }
  return report.ok() ? kExitOk : kExitDiffers;
}

}  // namespace t726
