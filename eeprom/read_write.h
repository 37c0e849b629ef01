// Moving the 128 words between the pager and the host: a confirmed read of
// all of them, and a write of all of them. Both expect the caller to have
// lowered the access lines and waited.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "eeprom/link.h"
#include "image/image.h"

namespace t726 {

// What ConfirmedRead returns when `stop` ended it between two words.
inline constexpr int kReadStopped = -2;

// Reads the 128 words twice and returns -1 when both passes agree, else the
// first word that differed (`words` then holds the first pass). A flipped
// bit in the unchecked bytes 80-255 shows only this way. `words_read` (may
// be empty) hears the count of words read so far, 1 to 256 over both passes;
// `stop` (may be empty) is asked before each run of words, and true ends the
// read there with kReadStopped. A run of a few words goes out as one
// sequence, so a batching cable moves several per transfer. The read stops
// early when the cable is lost (link.lost says why).
int ConfirmedRead(Link& link, Words& words, const std::function<void(int)>& words_read = {},
                  const std::function<bool()>& stop = {});

enum class WriteStatus {
  kWritten,    // all 128 words programmed, EWDS sent
  kTimeout,    // a word never came ready; EWDS sent after the chip did, later words not written
  kStillBusy,  // a word stayed busy through the longer wait too: the EWDS may
               // not have been taken, the chip may be left write-enabled
  kLost,       // the cable went away (link.lost): *word was being written
};

// How long a chip still busy after a word's time-out gets before the EWDS:
// one busy that long is not a slow chip but a fault, and is reported so.
inline constexpr uint64_t kStillBusyWaitNs = 1'000'000'000;

// Sends EWEN, the 128 words in address order and EWDS. *problem says which
// word timed out (kTimeout, kStillBusy), *word its address.
// `programmed` (may be empty) hears the count of words done after each word.
WriteStatus Write(Link& link, const Words& words, std::string* problem,
                  int* word = nullptr, const std::function<void(int)>& programmed = {});

}  // namespace t726
