// The register's part of the pager commands, said once for both faces: a
// write's reservation is ended (held, kept on a cut-off pager, or released),
// every other command leaves its event, a read learns what the register
// knows of a write that never ended, and next:FIRST-LAST is read.
#pragma once

#include <string>
#include <string_view>

#include "commands/outcome.h"
#include "register/register.h"

namespace t726 {

// What a face says about a command in the register: its name ("write",
// "station", "F1", "read", "F2", ...), its result in the face's words and,
// for the shell, the exit status (the editor gives 0 for a success, 1 for
// anything else).
struct RegisterEntry {
  std::string command;
  std::string result;
  int exit_status = 0;
};

// The end of a write: FinishWrite for one that began in the register (its
// capcodes held once verified; kept on the pager when programming started
// and did not verify; released when it stopped before EWEN), an event for
// one that stopped before it got that far. `written` is the image as it
// was programmed (or would have been). kOk with nothing done when there is
// no register.
RegisterOutcome RecordWrite(const CommandContext& ctx, const CommandOutcome& out, const Image& written,
                            const RegisterEntry& entry);

// The event of a read, verify, check or show: the serial read, and the
// image when the read can be trusted.
RegisterOutcome RecordCommand(const CommandContext& ctx, const CommandOutcome& out, const RegisterEntry& entry);

// "the register has a write of this pager that began 2027-01-01 10:00:00 at
// bench1 and never ended" for a pager it keeps "being written" or "write cut
// off"; empty otherwise (or with no register).
std::string UnfinishedWriteNote(const CommandContext& ctx, const std::string& serial);

// NAME=next:FIRST-LAST or NAME=next:FIRST-LAST/STEP, the capcode slot NAME
// (capcode1 .. capcode6) filled from the register. kNotNext for any other
// NAME=VALUE; kBad with *error for a next: that cannot be taken (a bad
// range, a slot that is read-only, a range left out).
enum class NextCapcode { kNotNext, kNext, kBad };
NextCapcode ParseNextCapcode(std::string_view text, CapcodeRange& range, std::string* error);

}  // namespace t726
