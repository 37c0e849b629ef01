// The exit statuses a script can rely on, one table for every subcommand
// (the editor's start-up errors use kExitCouldNot's neighbour 1 as before).
#pragma once

namespace t726 {

enum ExitStatus : int {
  kExitOk = 0,        // success, or "the same"
  kExitDiffers = 1,   // diff/verify found a difference; a write whose verify failed
                      // (the pager may hold a mix); check: a step failed
  kExitUsage = 2,     // bad usage; nothing was made or touched
  kExitCouldNot = 3,  // could not: port, no pager, reads that disagree, a refused
                      // image, a file that cannot be read or written; nothing
                      // was written to the pager
  kExitNotRecorded = 4,  // the pager holds the new image, verified, but the run's
                         // output, trace or log row could not be written
};

// Ended by a signal: 128 + its number, as shells report it.
inline constexpr int ExitForSignal(int signal_number) { return 128 + signal_number; }

}  // namespace t726
