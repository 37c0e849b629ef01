// The register's part of the pager commands, said once for both faces: a
// write's reservation is ended (held, kept on a cut-off pager, or released),
// every other command leaves its event, a read learns what the register
// knows of a write that never ended, and next:FIRST-LAST[/STEP] is read.
#pragma once

#include <string>
#include <string_view>

#include "commands/outcome.h"
#include "register/register.h"

namespace t726 {

// The register's part of a pager command as it ends, on every way out:
// FinishWrite for a write that began in the register (its capcodes held
// once verified; kept on the pager when programming started and did not
// verify; released when it stopped before EWEN), an event with its reason
// for every other end, refusals included; `out.recorded` says what the
// register made of it. `command` is the register's name for it
// (ctx.command, or the command's own when the face gave none);
// `programmed` the image as a write programmed it (or would have), null
// for the other commands. The pager commands call it as they return
// (pager_commands.cc); the faces never do.
void RecordInRegister(const CommandContext& ctx, const std::string& command, const Image* programmed,
                      CommandOutcome& out);

// Once the register a write uses is open: a register made just now beside
// the backups of writes it never saw (and `log_writes` rows of a log)
// notes them, so that next: hands nothing out until `register import` has
// read them (it would hand out again capcodes those pagers hold); `fresh`
// (--fresh-register) leaves such a register, or one noted so before,
// without the note. What the face says, or empty.
std::string NoteWritesBeside(Files& files, Register& reg, int log_writes, bool fresh);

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
