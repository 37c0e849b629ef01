// What a command's outcome means, classified once: where a write left the
// pager, and the exit status a script gets for it. The editor's message
// row, the shell's lines and statuses, the log rows and the register's
// events all read this, so no face can call a mixture "nothing written".
#pragma once

#include "commands/exit_status.h"
#include "commands/outcome.h"

namespace t726 {

enum class PagerLeft {
  kNewImage,              // written and verified, write-disabled
  kAsItWas,               // refused or stopped before EWEN: nothing written
  kMixed,                 // programming started and did not verify: old and
                          // new words, write-disabled
  kMixedMaybeWriteEnabled,  // the same, and the chip may have missed the
                            // EWDS (busy past its wait, or the cable went)
};
PagerLeft WhereWriteLeft(const CommandOutcome& out);

// A write's status: kExitOk verified, kExitDiffers a pager that may hold a
// mixture, kExitCouldNot nothing written.
ExitStatus WriteStatus(const CommandOutcome& out);
// A read's or a verify's: kExitOk, kExitDiffers the pager differs from
// the image, kExitCouldNot no read to go by.
ExitStatus ReadStatus(const CommandOutcome& out);

}  // namespace t726
