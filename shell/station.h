// Station mode, for a production line: waits until a pager answers on the
// cable, writes and verifies FILE into it as write does (with the capcodes
// handed out by next:), prints one line for it, waits until it is taken
// off, and goes on with the next, until --count pagers are programmed or a
// quit signal comes.
#pragma once

#include <functional>
#include <string>

#include "commands/outcome.h"
#include "shell/options.h"
#include "shell/pager_subcommands.h"

namespace t726 {

struct StationIo {
  // A line for standard output, put out at once (a pager's line, the summary).
  std::function<void(const std::string& line)> out;
  // Lines for standard error ("t726prog: ..."), put out at once.
  std::function<void(const std::string& lines)> err;
  // What the station is waiting for, on a terminal's progress line; empty
  // when there is none.
  std::function<void(const std::string& text)> status;
  // As for RunPagerSubcommand: after each pager, the back-end's files on disk.
  Delivery deliver;
};

// Never looks for a pager more often than this: each look lowers the
// access lines, and a pager just put in is given this long before its write.
inline constexpr unsigned kStationLookIntervalMs = 1000;

// The run; its exit status: 0 when every pager was programmed, 1 when one
// failed; 128 + N for a signal during a write (the write finishes first), or
// between pagers before --count was reached.
int RunStation(const ProgramOptions& options, const CommandContext& ctx, const StationIo& io);

// "pager 12345678  capcodes 1000000 0000002 0000003 0000004 0000005 0000006  ok"
// for a pager written and verified (`verified`); "... failed: WHY" with the
// capcodes it holds (unknown when no trusted read tells) otherwise.
std::string StationLine(const LogRow& row, bool verified);

// station --campaign's line: "pager 87654321 (Registrar on call,
// Cardiology)  capcode5 1200345 -> 1200400  ok"; "... at its target:
// verified, not written  ok"; "... not in campaign "move": left
// untouched"; "...  failed: WHY"; what else went wrong in brackets after
// a pager done or untouched.
std::string StationCampaignLine(const std::string& campaign, const CampaignStep& step, const LogRow& row);

// Why the station cannot work to campaign NAME (no register, no campaign of
// that name, a closed one), said before the cable is opened; empty when it
// can.
std::string CampaignRefusal(Register* fleet, const std::string& name);
// The same from the options alone, with a register opened for the look.
std::string CampaignRefusalBeforeTheCable(const ProgramOptions& options);

}  // namespace t726
