#include "shell/campaign_verbs.h"

#include <algorithm>

#include "commands/campaign_json.h"
#include "commands/exit_status.h"
#include "commands/register_pages.h"
#include "platform/local_time.h"
#include "platform/quoted_input.h"
#include "register/fleet.h"
#include "shell/fleet_verbs.h"

namespace t726 {
namespace {

constexpr int kBarWidth = 20;

struct Run {
  const ProgramOptions& o;
  Register& reg;
  Files& files;
  bool terminal;
  std::string& out;
  std::string& err;

  size_t operands() const { return o.operands.size(); }
  const std::string& operand(size_t k) const { return o.operands[k]; }
  int fail(const std::string& text, int status = kExitCouldNot) {
    err += "t726prog: register: " + text + "\n";
    return status;
  }
  int failed(const RegisterOutcome& outcome) {
    const bool usage = outcome.result == RegisterResult::kBadInput;
    return fail(RegisterOutcomeText(outcome), usage                                                 ? kExitUsage
                                              : outcome.result == RegisterResult::kUnknownCampaign ? kExitDiffers
                                                                                                   : kExitCouldNot);
  }
};

std::string When(std::time_t when) { return when ? LocalTime(when) : std::string("never"); }

std::string Target(const std::string& target) {
  std::string out;
  for (char c : target) out += c == '\n' ? std::string(", ") : std::string(1, c);
  return ShownName(out);
}

std::string Pager(const CampaignPager& p) { return "pager " + ShownName(p.serial) + HolderWords(p.holder, p.unit); }

std::string ChangeLine(const CampaignChange& c) {
  if (c.kind == "replace") return "  replace capcode " + c.what + " with " + c.value + "\n";
  if (c.kind == "set") return "  set " + c.what + " to " + ShownName(c.value) + "\n";
  return "  plan " + QuotedText(c.what) + "\n";
}

std::string Heading(const Campaign& c) {
  return "campaign " + QuotedText(c.name) + ": made " + When(c.made_at) + " at " + ShownName(c.station) +
         (c.closed() ? ", closed " + When(c.closed_at) + " at " + ShownName(c.closed_station) : ", open") + "\n";
}

int New(Run& r) {
  if (r.operands() != 3) return r.fail("campaign new NAME [--replace OLD=NEW]... [--set SETTING=VALUE]... [--plan FILE.csv]", kExitUsage);
  CampaignRequest request;
  request.name = r.operand(2);
  request.replace = r.o.replace;
  request.set = r.o.set;
  if (!r.o.plan.empty()) {
    request.plan_name = r.o.plan.substr(r.o.plan.rfind('/') + 1);
    const std::optional<std::string> text = r.files.read(r.o.plan);
    if (!text) return r.fail(ShownName(request.plan_name) + ": cannot read it");
    request.plan_text = *text;
  }
  CampaignMade made;
  if (RegisterOutcome got = NewCampaign(r.reg, request, made); !got.ok()) return r.failed(got);
  for (const std::string& note : made.notes) r.err += "t726prog: register: " + ShownName(note) + "\n";
  if (!r.o.quiet) {
    r.out += "campaign " + QuotedText(request.name) + ": " + std::to_string(made.pagers) +
             (made.pagers == 1 ? " pager" : " pagers") + ", " + std::to_string(made.done) +
             " already at the target, " + std::to_string(made.apart) + " apart (lost, broken or retired)\n";
    for (const CampaignChange& c : made.campaign.changes) r.out += ChangeLine(c);
  }
  return kExitOk;
}

int Status(Run& r) {
  if (r.operands() != 3) return r.fail("campaign status NAME [--json] [--limit N] [--after SERIAL]", kExitUsage);
  CampaignStatus s;
  if (RegisterOutcome got = CampaignStatusPage(r.reg, r.operand(2), r.o.after, size_t(std::max(r.o.limit, 0)), s);
      !got.ok())
    return r.failed(got);
  if (r.o.json) {
    r.out += CampaignStatusJson(s).text();
    return kExitOk;
  }
  r.out += Heading(s.campaign);
  for (const CampaignChange& c : s.campaign.changes) r.out += ChangeLine(c);
  r.out += CampaignProgressLine(s, r.terminal) + "\n";
  for (const CampaignPager& p : s.to_do_pagers) {
    r.out += "to do: " + Pager(p) + ": " + Target(p.target) + "; last seen " + When(p.last_seen) +
             (p.last_station.empty() ? "" : " at " + ShownName(p.last_station)) +
             (p.writing_station.empty()
                  ? ""
                  : "; being written at " + ShownName(p.writing_station) + " since " + When(p.writing_since)) +
             "\n";
  }
  if (!s.next_after.empty()) r.out += "more pagers to do; the next page: --after " + ShownName(s.next_after) + "\n";
  for (const CampaignPager& p : s.failed_pagers)
    r.out += "failed: " + Pager(p) + ": " + Target(p.target) + "; " + ShownName(p.result) + " " + When(p.at) +
             " at " + ShownName(p.station) + "\n";
  for (const CampaignPager& p : s.apart_pagers)
    r.out += "apart: " + Pager(p) + ": " + ServiceStateText(p.state) + "\n";
  return kExitOk;
}

int Close(Run& r) {
  if (r.operands() != 3) return r.fail("campaign close NAME", kExitUsage);
  Campaign closed;
  size_t left = 0;
  if (RegisterOutcome got = CloseCampaign(r.reg, r.operand(2), closed, left); !got.ok()) return r.failed(got);
  if (!r.o.quiet)
    r.out += "campaign " + QuotedText(closed.name) + ": closed; " +
             (left == 0 ? std::string("every pager is done")
                        : std::to_string(left) + (left == 1 ? " pager is" : " pagers are") +
                              " not done and stays so (no station works on a closed campaign)") +
             "\n";
  return kExitOk;
}

int Campaigns(Run& r) {
  if (r.operands() != 1) return r.fail("campaigns takes no operands", kExitUsage);
  std::vector<CampaignStatus> all;
  if (RegisterOutcome got = ListCampaigns(r.reg, all); !got.ok()) return r.failed(got);
  if (r.o.json) {
    r.out += CampaignListJson(all).text();
    return kExitOk;
  }
  for (const CampaignStatus& s : all)
    r.out += QuotedText(s.campaign.name) + "  " + (s.campaign.closed() ? "closed" : "open") + "  " +
             std::to_string(s.percent()) + " %  " + std::to_string(s.done) + " of " + std::to_string(s.counted()) +
             " done  made " + When(s.campaign.made_at) + " at " + ShownName(s.campaign.station) + "\n";
  return kExitOk;
}

}  // namespace

bool IsCampaignVerb(const std::string& verb) { return verb == "campaign" || verb == "campaigns"; }

bool CampaignVerbChanges(const ProgramOptions& o) {
  return o.operands.size() > 1 && o.operands[0] == "campaign" && (o.operands[1] == "new" || o.operands[1] == "close");
}

std::string CampaignProgressLine(const CampaignStatus& s, bool terminal) {
  const int percent = s.percent();
  std::string counts = std::to_string(s.done) + " of " + std::to_string(s.counted()) + " done, " +
                       std::to_string(s.to_do) + " to do, " + std::to_string(s.failed) + " failed; " +
                       std::to_string(s.apart) + " apart";
  std::string figure = std::to_string(percent) + " %";
  if (!terminal) return "progress: " + figure + " (" + counts + ")";
  const int filled = percent * kBarWidth / 100;
  if (figure.size() < 5) figure.insert(0, 5 - figure.size(), ' ');
  return "[" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '.') + "] " + figure +
         "  " + counts;
}

int RunCampaignVerb(const ProgramOptions& options, Register& reg, Files& files, bool terminal, std::string& out,
                    std::string& err) {
  Run r{options, reg, files, terminal, out, err};
  const bool making = options.operands[0] == "campaign" && options.operands.size() > 1 && options.operands[1] == "new";
  if (!making && (!options.replace.empty() || !options.set.empty() || !options.plan.empty()))
    return r.fail("--replace, --set and --plan are for campaign new", kExitUsage);
  if (options.operands[0] == "campaigns") return Campaigns(r);
  const std::string what = options.operands.size() > 1 ? options.operands[1] : std::string();
  if (what == "new") return New(r);
  if (what == "status") return Status(r);
  if (what == "close") return Close(r);
  return r.fail("campaign needs new, status or close" + (what.empty() ? std::string() : ", not " + QuoteInput(what)),
                kExitUsage);
}

}  // namespace t726
