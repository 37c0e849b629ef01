// The option parser fed with arbitrary command lines: the input split at
// NUL bytes into words. It must not crash; a usage error says what was
// wrong; a line it accepts has every path made absolute against the start
// directory and nothing that belongs to another mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cable/cable_kinds.h"
#include "shell/options.h"

using namespace t726;

namespace {

bool Absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (bytes[i] == 0)
      args.emplace_back();
    else
      args.back() += char(bytes[i]);
  }
  if (size == 0) args.clear();

  const ProgramOptions o = ParseOptions(args, "/start");
  using A = ProgramOptions::Action;
  if (o.action == A::kUsageError) {
    if (o.error.empty()) std::abort();
    return 0;
  }
  if (!o.error.empty()) std::abort();
  if (o.action != A::kRun) return 0;

  const PortOptions& p = o.port;
  // The ppdev port and the virtual pager's file are paths (the FTDI device
  // string is not).
  if ((p.kind->name == "parport" || IsVirtualPager(p)) && !Absolute(p.device)) std::abort();
  if (!p.trace_file.empty() && !Absolute(p.trace_file)) std::abort();
  if (!p.virtual_fault.empty() && !IsVirtualPager(p)) std::abort();
  if (p.kind->name == "io" && (p.io_address == 0 || p.io_address > 0xFFFD)) std::abort();
  // swap=OLD_SERIAL is the editor's, a serial of eight digits, and so is
  // the old pager's state it takes.
  if (!o.swap_from.empty() && (!o.command.empty() || o.swap_from.size() != 8)) std::abort();
  if (!o.old_state.empty() && o.command != "swap" && o.swap_from.empty()) std::abort();
  // The editor's only operands are the capcodes F1 hands out.
  if (o.command.empty())
    for (const std::string& operand : o.operands)
      if (operand.find("=next:") == std::string::npos) std::abort();
  if (o.json && o.command != "show" && o.command != "check" && o.command != "register" && o.command != "settings")
    std::abort();
  if (!o.log.empty() && !Absolute(o.log)) std::abort();
  // A campaign is a station's, which then writes no FILE and needs the
  // register; every other station has its FILE.
  if (!o.campaign.empty() && (o.command != "station" || !o.operands.empty() || o.no_register)) std::abort();
  if (o.command == "station" && o.campaign.empty() && o.operands.empty()) std::abort();
  // A campaign's changes are the register's alone; its plan is a path.
  if ((!o.replace.empty() || !o.set.empty() || !o.plan.empty()) && o.command != "register") std::abort();
  if (!o.plan.empty() && !Absolute(o.plan)) std::abort();
  // Every operand of a subcommand is a path, but for the NAME=VALUE changes
  // after the file of set, write, verify and station, the register's verb
  // and words (all but export's and plan's FILE) and the SERIAL of label and
  // swap, which stay as they were given.
  const bool changes_follow =
      o.command == "set" || o.command == "write" || o.command == "verify" || o.command == "station";
  for (size_t k = 0; k < o.operands.size(); ++k) {
    const bool file = o.command.empty()          ? false
                      : o.command == "register" ? k == 2 && (o.operands[0] == "export" || o.operands[0] == "plan")
                      : o.command == "label" || o.command == "swap" ? false
                                                : k == 0 || !changes_follow;
    if (file) {
      if (!Absolute(o.operands[k])) std::abort();
    } else if (std::find(args.begin(), args.end(), o.operands[k]) == args.end()) {
      std::abort();
    }
  }
  return 0;
}
