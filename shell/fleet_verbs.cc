#include "shell/fleet_verbs.h"

#include <algorithm>

#include "commands/backup.h"
#include "platform/local_time.h"
#include "commands/fleet_json.h"
#include "platform/quoted_input.h"
#include "register/capcode_plan.h"
#include "register/fleet.h"
#include "register/number_range.h"
#include "commands/exit_status.h"

namespace t726 {
namespace {

struct Run {
  const ProgramOptions& o;
  Register& reg;
  Files& files;
  std::string& out;
  std::string& err;

  const std::string& operand(size_t k) const { return o.operands[k]; }
  int fail(const std::string& text, int status = kExitCouldNot) {
    err += "t726prog: register: " + text + "\n";
    return status;
  }
  int failed(const RegisterOutcome& outcome) {
    const bool not_found = outcome.result == RegisterResult::kUnknownPager ||
                           outcome.result == RegisterResult::kUnknownGroup ||
                           outcome.result == RegisterResult::kNotQuarantined;
    const bool usage = outcome.result == RegisterResult::kBadInput;
    return fail(RegisterOutcomeText(outcome), usage ? kExitUsage : not_found ? kExitDiffers : kExitCouldNot);
  }
};

std::string When(std::time_t when) { return when ? LocalTime(when) : std::string("never"); }

std::string Capcodes6(const Capcodes& capcodes, bool has) {
  if (!has) return "-";
  std::string out;
  for (uint32_t c : capcodes) out += (out.empty() ? "" : ",") + std::to_string(c);
  return out;
}

std::string StateWord(ServiceState s) { return s == ServiceState::kNone ? "-" : ServiceStateText(s); }

bool Capcode(Run& r, const std::string& text, const char* what, uint32_t& out) {
  if (std::string why = ParseBoundedNumber(text, kCapcodeBounds, out); !why.empty()) {
    r.fail(std::string(what) + " " + why, kExitUsage);
    return false;
  }
  return true;
}

// A name or note the command line gave: refused before the register is
// asked when it cannot be one.
bool Text(Run& r, const std::string& text, const std::string& what, bool may_be_empty = false) {
  if (std::string why = FleetTextProblem(text, may_be_empty); !why.empty()) {
    r.fail(what + " " + why, kExitUsage);
    return false;
  }
  return true;
}

int Holder(Run& r) {
  const std::string& serial = r.operand(1);
  if (r.o.no_holder) {
    if (r.o.operands.size() != 2 || !r.o.unit.empty())
      return r.fail("holder SERIAL --none takes no NAME and no --unit", kExitUsage);
    if (RegisterOutcome got = SetHolder(r.reg, serial, "", ""); !got.ok()) return r.failed(got);
    if (!r.o.quiet) r.out += "pager " + ShownName(serial) + ": no holder\n";
    return kExitOk;
  }
  if (r.o.operands.size() != 3) return r.fail("holder SERIAL NAME [--unit UNIT], or holder SERIAL --none", kExitUsage);
  const std::string& name = r.operand(2);
  if (!Text(r, name, "holder: the name") || !Text(r, r.o.unit, "holder: --unit", true)) return kExitUsage;
  if (RegisterOutcome got = SetHolder(r.reg, serial, name, r.o.unit); !got.ok()) return r.failed(got);
  if (!r.o.quiet) r.out += "pager " + ShownName(serial) + ":" + HolderWords(name, r.o.unit) + "\n";
  return kExitOk;
}

int Holders(Run& r) {
  std::vector<HolderRow> rows;
  if (RegisterOutcome got = ListHolders(r.reg, r.o.unit, rows); !got.ok()) return r.failed(got);
  if (r.o.json) {
    r.out += HoldersJson(rows).text();
    return kExitOk;
  }
  for (const HolderRow& h : rows) {
    r.out += ShownName(h.serial) + "  " + QuotedText(h.name) + "  unit " + QuotedText(h.unit) + "  " +
             StateWord(h.service) + "  capcodes " + Capcodes6(h.capcodes, h.has_capcodes) + "\n";
  }
  return kExitOk;
}

int Group(Run& r) {
  if (r.o.operands.size() != 3) return r.fail("group NAME CAPCODE", kExitUsage);
  const std::string& name = r.operand(1);
  uint32_t capcode = 0;
  if (!Text(r, name, "group: the name") || !Capcode(r, r.operand(2), "group", capcode)) return kExitUsage;
  GroupRow before;
  const bool had = FindGroup(r.reg, capcode, before).ok();
  if (RegisterOutcome got = NameGroup(r.reg, capcode, name); !got.ok()) {
    if (got.result == RegisterResult::kCapcodeHeld)
      return r.fail("capcode " + std::to_string(capcode) + " is pager " + ShownName(got.conflict.serial) +
                    "'s individual capcode (capcode" + std::to_string(got.conflict.slot) + "): no group's");
    return r.failed(got);
  }
  if (!r.o.quiet) {
    r.out += "group " + std::to_string(capcode) + ": " + QuotedText(name) +
             (had && before.name != name ? " (was " + QuotedText(before.name) + ")" : "") + "\n";
  }
  return kExitOk;
}

int Groups(Run& r) {
  std::vector<GroupRow> groups;
  if (RegisterOutcome got = ListGroups(r.reg, groups); !got.ok()) return r.failed(got);
  if (r.o.json) {
    r.out += GroupsJson(groups).text();
    return kExitOk;
  }
  for (const GroupRow& g : groups) {
    r.out += std::to_string(g.capcode) + "  " + QuotedText(g.name) + "  " + std::to_string(g.carriers.size()) +
             (g.carriers.size() == 1 ? " pager" : " pagers") + "\n";
    for (const auto& [serial, slot] : g.carriers)
      r.out += "    pager " + ShownName(serial) + " in capcode" + std::to_string(slot) + "\n";
  }
  return kExitOk;
}

int State(Run& r) {
  if (r.o.operands.size() != 3) return r.fail("state SERIAL STATE [--note TEXT]", kExitUsage);
  const std::string& serial = r.operand(1);
  ServiceState state;
  if (!ParseServiceState(r.operand(2), state))
    return r.fail("state needs in-service, spare, lost, broken or retired, not " + QuoteInput(r.operand(2)),
                  kExitUsage);
  if (!Text(r, r.o.note, "state: --note", true)) return kExitUsage;
  if (RegisterOutcome got = SetServiceState(r.reg, serial, state, r.o.note); !got.ok()) return r.failed(got);
  if (!r.o.quiet) {
    r.out += "pager " + ShownName(serial) + ": " + ServiceStateText(state) +
             (r.o.note.empty() ? "" : " " + QuotedText(r.o.note)) +
             (Quarantines(state) ? "; its individual capcodes are quarantined" : "") + "\n";
  }
  return kExitOk;
}

int Release(Run& r) {
  if (r.o.operands.size() != 2) return r.fail("release CAPCODE", kExitUsage);
  uint32_t capcode = 0;
  if (!Capcode(r, r.operand(1), "release", capcode)) return kExitUsage;
  QuarantinedCapcode q;
  if (RegisterOutcome got = ReleaseCapcode(r.reg, capcode, q); !got.ok()) return r.failed(got);
  if (!r.o.quiet)
    r.out += std::to_string(capcode) + ": released from pager " + ShownName(q.serial) + " (" +
             ServiceStateText(q.state) + " since " + When(q.since) + ")\n";
  return kExitOk;
}

int Quarantined(Run& r) {
  std::vector<QuarantinedCapcode> rows;
  if (RegisterOutcome got = ListQuarantined(r.reg, rows); !got.ok()) return r.failed(got);
  if (r.o.json) {
    r.out += QuarantinedJson(rows).text();
    return kExitOk;
  }
  for (const QuarantinedCapcode& q : rows) {
    r.out += std::to_string(q.capcode) + "  pager " + ShownName(q.serial) + "'s capcode" + std::to_string(q.slot) +
             "  " + ServiceStateText(q.state) + " since " + When(q.since) + " at " + ShownName(q.station) + "\n";
  }
  return kExitOk;
}

int Plan(Run& r) {
  if (r.o.operands.size() != 3 || (r.operand(1) != "import" && r.operand(1) != "export"))
    return r.fail("plan import FILE.csv [--dry-run], or plan export FILE.csv", kExitUsage);
  const std::string& file = r.operand(2);
  const std::string name = file.substr(file.rfind('/') + 1);
  if (r.operand(1) == "export") {
    if (r.o.dry_run) return r.fail("plan export takes no --dry-run", kExitUsage);
    std::string csv;
    size_t rows = 0;
    if (RegisterOutcome got = ExportPlan(r.reg, csv, &rows); !got.ok()) return r.failed(got);
    FileResult saved = r.files.write(file, csv);
    if (!saved.ok) return r.fail(ShownName(name) + ": cannot write it (" + saved.error + ")");
    if (!r.o.quiet) {
      r.out += ShownName(name) + ": " + std::to_string(rows) + (rows == 1 ? " row\n" : " rows\n");
    }
    return kExitOk;
  }
  const std::optional<std::string> text = r.files.read(file);
  if (!text) return r.fail(ShownName(name) + ": cannot read it");
  PlanImport plan;
  RegisterOutcome got = ImportPlan(r.reg, name, *text, r.o.dry_run, plan);
  for (const std::string& p : plan.problems) r.err += "t726prog: register: " + ShownName(p) + "\n";
  if (!got.ok()) return r.failed(got);
  if (!r.o.quiet) {
    for (const std::string& c : plan.changes) r.out += (r.o.dry_run ? "would change: " : "") + ShownName(c) + "\n";
    r.out += ShownName(name) + ": " + std::to_string(plan.rows.size()) + " rows, " +
             (plan.changes.empty() ? std::string("nothing changes")
                                   : std::to_string(plan.changes.size()) + (plan.changes.size() == 1 ? " change" : " changes") +
                                         (r.o.dry_run ? " (a dry run: nothing changed)" : "")) +
             "\n";
  }
  return kExitOk;
}

struct FleetVerb {
  const char* name;
  int (*run)(Run&);
};
constexpr FleetVerb kFleetVerbs[] = {
    {"holder", Holder}, {"holders", Holders}, {"group", Group},   {"groups", Groups},
    {"state", State},   {"release", Release}, {"quarantined", Quarantined}, {"plan", Plan},
};

}  // namespace

std::string HolderWords(const std::string& name, const std::string& unit) {
  if (name.empty()) return {};
  return "  holder " + QuotedText(name) + (unit.empty() ? "" : ", unit " + QuotedText(unit));
}

std::string ShownPager(const std::string& serial, const std::string& name, const std::string& unit) {
  return ShownName(PagerWithHolder(serial, name, unit));
}

bool IsFleetVerb(const std::string& verb) {
  for (const FleetVerb& v : kFleetVerbs)
    if (verb == v.name) return true;
  return false;
}

int RunFleetVerb(const ProgramOptions& options, Register& reg, Files& files, std::string& out, std::string& err) {
  Run r{options, reg, files, out, err};
  for (const FleetVerb& v : kFleetVerbs)
    if (options.operands[0] == v.name) return v.run(r);
  return kExitUsage;
}

}  // namespace t726
