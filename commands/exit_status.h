// The exit statuses a script can rely on: one table for the editor and
// every subcommand, which --help prints and the manual and the guide repeat.
#pragma once

#include <cstddef>
#include <iterator>

#include "platform/quit_signals.h"

namespace t726 {

enum ExitStatus : int {
  kExitOk = 0,
  kExitDiffers = 1,
  kExitUsage = 2,
  kExitCouldNot = 3,
  kExitNotRecorded = 4,
  kExitCouldNotStart = 5,
};

struct ExitStatusRow {
  int status;  // kSignalStatuses: 128 + the signal's number
  const char* meaning;
};
inline constexpr int kSignalStatuses = -1;

inline constexpr ExitStatusRow kExitStatuses[] = {
    {kExitOk, "success: a subcommand did its work, diff or verify found no difference, every step of check was "
              "ok, the editor ended with Esc"},
    {kExitDiffers, "a difference: diff or verify found one, a step of check is not ok, a write stopped part-way "
                   "or did not verify (the pager may hold old and new words: write it again), a pager whose "
                   "earlier write was cut off"},
    {kExitUsage, "bad usage, wherever it stands on the line (an unknown option or setting, a bad value, a setting "
                 "given twice, a wrong number of operands): nothing was made or touched"},
    {kExitCouldNot, "could not: the port, no pager, reads that disagree, a refused image, a file that cannot be "
                    "read or written, output, a trace or a log row that cannot be written; nothing was written to "
                    "the pager"},
    {kExitNotRecorded, "the pager holds the new image, verified, but the run's output, trace or log row could not "
                       "be written (standard error says which)"},
    {kExitCouldNotStart, "the editor could not start: no terminal, a working directory that cannot be used or "
                         "that another t726prog works in, a virtual pager file, trace or register that cannot be "
                         "used; nothing was touched"},
    {kSignalStatuses, "ended by signal N (SIGHUP 129, SIGINT 130, SIGQUIT 131, SIGTERM 143) once the pager was "
                      "left safe, as standard error says"},
};

// Each status has its row, in the order of their numbers.
consteval bool RowsFollowTheStatuses() {
  for (size_t i = 0; i + 1 < std::size(kExitStatuses); ++i)
    if (kExitStatuses[i].status != int(i)) return false;
  return kExitStatuses[std::size(kExitStatuses) - 1].status == kSignalStatuses;
}
static_assert(RowsFollowTheStatuses());

}  // namespace t726
