#include "shell/station.h"

#include <algorithm>

#include "commands/pager_presence.h"
#include "platform/quit_signals.h"
#include "commands/exit_status.h"
#include "platform/quoted_input.h"
#include "register/queries.h"
#include "register/register.h"
#include "register/campaign_claims.h"
#include "shell/fleet_verbs.h"
#include "shell/label_command.h"

namespace t726 {
namespace {

struct Tally {
  int programmed = 0;  // with a campaign: brought to its target (done)
  int failed = 0;
  int at_target = 0;   // done, found at its target, not written
  int untouched = 0;   // not the campaign's, or listed apart
};

// When the access lines were last lowered, so that no look comes sooner
// than a second after it.
struct Pacing {
  bool looked = false;
  uint64_t last_ns = 0;

  // Sleeps out the rest of the second since the last look; false, without
  // waiting on, when a stop was asked meanwhile.
  bool wait_turn(const CommandContext& ctx) {
    if (!looked) return !ctx.stop_asked();
    const uint64_t due = last_ns + uint64_t{kStationLookIntervalMs} * 1'000'000u;
    for (uint64_t now = ctx.clock.now_ns(); now < due; now = ctx.clock.now_ns()) {
      if (ctx.stop_asked()) return false;
      // In slices, so a signal is seen within a tenth of a second.
      ctx.clock.delay_ms(unsigned(std::min<uint64_t>((due - now + 999'999) / 1'000'000, 100)));
    }
    return !ctx.stop_asked();
  }
  void lowered(const CommandContext& ctx) {
    looked = true;
    last_ns = ctx.clock.now_ns();
  }
};

enum class Waited {
  kStopped,  // a stop was asked first
  kThere,    // what was waited for: a pager on, or the cradle empty
  kSwapped,  // waiting for the cradle to empty, another pager was found on it
};

// Looks once a second until a pager answers (`answers`) or none does; a
// port that cannot be had is said once per reason and looked at again.
// While waiting for the pager `written` (what it holds) to be taken off,
// each look also reads the pager: one that holds anything else is the next
// pager, put on between two looks.
Waited WaitFor(bool answers, const CommandContext& ctx, const StationIo& io, Pacing& pacing,
               const std::optional<Words>& written = {}) {
  if (io.status) io.status(answers ? "waiting for a pager" : "take the pager off");
  std::string said;
  for (;;) {
    if (!pacing.wait_turn(ctx)) return Waited::kStopped;
    pacing.lowered(ctx);
    const Presence p = LookForPager(ctx, !answers && written.has_value());
    if (!p.port_problem.empty()) {
      if (p.port_problem != said) io.err("t726prog: station: " + p.port_problem + " - waiting for the cable\n");
      said = p.port_problem;
      continue;
    }
    said.clear();
    if (p.answers == answers) return Waited::kThere;
    if (!answers && p.words && *p.words != *written) return Waited::kSwapped;
  }
}

std::string Summary(const Tally& t, const std::string& campaign) {
  if (campaign.empty())
    return "station: " + std::to_string(t.programmed) + " programmed, " + std::to_string(t.failed) + " failed\n";
  return "station: campaign " + QuotedText(campaign) + ": " + std::to_string(t.programmed) + " done (" +
         std::to_string(t.at_target) + " at their target already), " + std::to_string(t.failed) + " failed, " +
         std::to_string(t.untouched) + " left untouched\n";
}

// A capcode of an individual slot that FILE gives every pager, and that a
// pager of the register holds already: every pager the station writes would
// be refused for it. Said once at the start, not found at the first pager.
std::string HeldAtStart(const ProgramOptions& options, const CommandContext& ctx) {
  if (ctx.fleet == nullptr || !ctx.fleet->open()) return {};
  ImageSource source;
  std::vector<CapcodeRange> ranges;
  if (!OperandImage(options, ctx.files, source, ranges)) return {};
  const Capcodes capcodes = ImageCapcodes(source.image);
  std::string lines;
  for (int slot : ctx.fleet->individual_slots) {
    if (std::any_of(ranges.begin(), ranges.end(), [slot](const CapcodeRange& r) { return r.slot == slot; })) continue;
    const uint32_t capcode = capcodes[size_t(slot - 1)];
    std::vector<CapcodeHolder> holders;
    Page one;
    one.limit = 1;
    if (!WhoHolds(*ctx.fleet, capcode, holders, one).ok() || holders.empty() ||
        holders[0].how != CapcodeHolder::kHolds)
      continue;
    const std::string name = "capcode" + std::to_string(slot);
    lines += "t726prog: station: " + name + " " + std::to_string(capcode) + " of " + ShownName(options.operands[0]) +
             " is pager " + ShownName(holders[0].serial) + "'s already: every other pager would be refused it; " +
             name + "=next:FIRST-LAST[/STEP] hands each its own\n";
  }
  return lines;
}

}  // namespace

std::string StationLine(const LogRow& row, bool verified) {
  const std::string& serial = Known(row.serial_after) ? row.serial_after : row.serial_before;
  std::string capcodes;
  for (const std::string& c : row.capcodes) capcodes += " " + (c.empty() ? std::string("unknown") : c);
  if (row.capcodes[0].empty()) capcodes = " unknown";
  // Verified, with something else that went wrong (a signal that came
  // during the write, the log or the register that missed it).
  std::string result = verified ? "ok" : "failed: " + row.result;
  if (verified && row.result != "ok") result += " (" + row.result + ")";
  return "pager " + serial + "  capcodes" + capcodes + "  " + result + "\n";
}

std::string StationCampaignLine(const std::string& campaign, const CampaignStep& step, const LogRow& row) {
  const std::string& serial = Known(row.serial_after) ? row.serial_after : row.serial_before;
  std::string line = ShownPager(Known(serial) ? serial : "unknown", step.outcome.holder, step.outcome.unit);
  std::string changed;
  for (const std::string& c : step.changes) changed += (changed.empty() ? "" : ", ") + c;
  const std::string name = QuotedText(campaign);
  std::string what, result;
  switch (step.result) {
    case CampaignStepResult::kNotConcerned: what = "not in campaign " + name + ": left untouched"; break;
    case CampaignStepResult::kApart:
      what = "listed apart in campaign " + name + " (" + (step.pager.pager_state.empty() ? "apart" : step.pager.pager_state) +
             " when it was made): left untouched";
      break;
    case CampaignStepResult::kAtTarget: what = "at its target: verified, not written"; break;
    case CampaignStepResult::kNotRead:
    case CampaignStepResult::kBadTarget: break;
    case CampaignStepResult::kWritten:
    case CampaignStepResult::kWriteFailed: what = changed; break;
  }
  // Untouched, or done, with something else that went wrong (the log, the
  // register, a signal during the write) said after it.
  const bool untouched =
      step.result == CampaignStepResult::kNotConcerned || step.result == CampaignStepResult::kApart;
  const std::string also = row.result == "ok" || row.result.empty() ? "" : "(" + row.result + ")";
  if (step.done()) result = also.empty() ? "ok" : "ok " + also;
  else if (untouched) result = also;
  else result = "failed: " + row.result;
  line += what.empty() ? "" : "  " + what;
  line += result.empty() ? "" : "  " + result;
  return line + "\n";
}

namespace {

// The label of a pager just programmed, into --labels DIR (and to the
// printer with --print). A label that cannot be made is said; the pager
// stays programmed.
void StationLabel(const ProgramOptions& options, const CommandContext& ctx, const StationIo& io,
                  const std::string& serial) {
  LabelPaper paper = LabelPaper::k62mm;
  if (!options.paper.empty()) ParseLabelPaper(options.paper, paper);
  const std::string file = LabelFileName(options.labels_dir, serial);
  std::string why = ctx.fleet && ctx.fleet->open() ? MakeLabelFile(*ctx.fleet, serial, paper, file, ctx.files)
                                                  : std::string("the register is not open");
  if (why.empty() && options.print) why = PrintLabelFile(file);
  if (!why.empty()) io.err("t726prog: station: pager " + ShownName(serial) + "'s label: " + why + "\n");
}

}  // namespace

std::string CampaignRefusal(Register* fleet, const std::string& name) {
  if (fleet == nullptr || !fleet->open())
    return "campaign " + QuotedText(name) + ": there is no register to hold it (--register FILE|URI names one)";
  CampaignRef campaign;
  const RegisterOutcome found = FindCampaignToWrite(*fleet, name, campaign);
  if (found.ok()) return {};
  const bool refused =
      found.result == RegisterResult::kUnknownCampaign || found.result == RegisterResult::kCampaignClosed;
  return refused ? found.reason : RegisterOutcomeText(found);
}

std::string CampaignRefusalBeforeTheCable(const ProgramOptions& options) {
  RegisterOptions where;
  where.location = options.register_at;
  // The working directory is entered with the cable; its register is
  // looked at where it will be, and never made by the look.
  where.dir = options.dir.empty() ? "." : options.dir;
  where.station = options.station;
  where.queries_only = true;
  Register fleet;
  if (const RegisterOutcome opened = OpenRegister(where, fleet); !opened.ok())
    return RegisterOutcomeText(opened) + " - " + kNothingWritten;
  return CampaignRefusal(&fleet, options.campaign);
}

int RunStation(const ProgramOptions& options, const CommandContext& ctx, const StationIo& io) {
  if (!options.labels_dir.empty()) {
    // The labels' directory is made before the first pager, so a wrong one
    // stops the run before anything is written.
    if (FileResult made = ctx.files.make_directory(options.labels_dir); !made.ok) {
      io.err("t726prog: station: --labels " + ShownName(options.labels_dir) + ": " + made.error + "\n");
      return kExitCouldNot;
    }
  }
  // Each pager's own lines would repeat what the station's line says.
  ProgramOptions each = options;
  each.quiet = true;
  Tally tally;
  Pacing pacing;
  auto end = [&](int status) {
    if (!options.labels_dir.empty()) ReleaseLabelFonts();
    if (io.status) io.status("");
    io.out(Summary(tally, options.campaign));
    return status;
  };
  if (!options.campaign.empty()) {
    if (std::string refused = CampaignRefusal(ctx.fleet, options.campaign); !refused.empty()) {
      io.err("t726prog: station: " + refused + "\n");
      return kExitCouldNot;
    }
  } else if (std::string held = HeldAtStart(options, ctx); !held.empty()) {
    io.err(held);
  }
  auto stopped = [&] {
    const int signal_number = ctx.stop ? ctx.stop() : 0;
    io.err(std::string("t726prog: station: stopped by ") + QuitSignalName(signal_number) + " between pagers\n");
    const bool short_of_count = options.count > 0 && tally.programmed < options.count;
    return end(short_of_count ? ExitForSignal(signal_number) : tally.failed > 0 ? kExitDiffers : kExitOk);
  };
  // Set when the last look found the next pager on the cradle already.
  bool swapped = false;
  for (;;) {
    if (!swapped && WaitFor(true, ctx, io, pacing) == Waited::kStopped) return stopped();
    swapped = false;
    // The pager just put in gets its second before the write lowers the lines.
    if (!pacing.wait_turn(ctx)) return stopped();
    if (io.status) io.status("");
    // A campaign closed since the last pager stops the station: every pager
    // would be refused.
    if (!options.campaign.empty())
      if (std::string refused = CampaignRefusal(ctx.fleet, options.campaign); !refused.empty()) {
        io.err("t726prog: station: " + refused + " - the station stops, the pager on the cradle left untouched\n");
        return end(kExitCouldNot);
      }
    std::string out, err;
    PagerReport report;
    const int status = RunPagerSubcommand(each, ctx, out, err, io.deliver, &report);
    pacing.lowered(ctx);
    if (!err.empty()) io.err(err);
    if (!out.empty()) io.out(out);
    // Programmed is what the pager holds: written and verified (with a
    // campaign: at its target, written or found so).
    bool verified = report.outcome.ok() && report.outcome.verify_value == 0;
    if (!options.campaign.empty()) {
      const CampaignStep& step = report.campaign;
      verified = step.done();
      const bool untouched =
          step.result == CampaignStepResult::kNotConcerned || step.result == CampaignStepResult::kApart;
      io.out(StationCampaignLine(options.campaign, step, report.row));
      if (untouched) ++tally.untouched;
      else if (verified) ++tally.programmed;
      else ++tally.failed;
      if (verified && step.result == CampaignStepResult::kAtTarget) ++tally.at_target;
    } else {
      io.out(StationLine(report.row, verified));
      if (verified) ++tally.programmed;
      else ++tally.failed;
    }
    if (verified && !options.labels_dir.empty()) StationLabel(options, ctx, io, report.row.serial_after);
    // A signal during the write: it finished, said where the pager stands.
    if (status > 128) return end(status);
    if (options.count > 0 && tally.programmed >= options.count)
      return end(tally.failed > 0 ? kExitDiffers : kExitOk);
    // What the pager holds now tells it from the next one, should that be
    // put on before a look finds the cradle empty.
    const Waited off = WaitFor(false, ctx, io, pacing, report.outcome.pager_words);
    if (off == Waited::kStopped) return stopped();
    if (off == Waited::kSwapped) {
      io.err("t726prog: station: another pager is on the cradle (it holds other words than the one just "
             "programmed)\n");
      swapped = true;
    }
  }
}

}  // namespace t726
