// The cable check: a short, read-only diagnosis of port, cable, chip and
// contents that says for each step what was seen and, when it failed, the
// likely cause and what to do. It never sends EWEN or WRITE, and writes no
// file: a pager that fails it is left exactly as it was. A record of a write
// of this pager that was cut off fails the last step.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "commands/exit_status.h"
#include "commands/outcome.h"
#include "eeprom/link.h"
#include "platform/files.h"
#include "register/register.h"

namespace t726 {

enum class CheckStatus { kOk, kFailed, kSkipped };

enum class CheckStep {
  kPort,     // the port can be had
  kDataOut,  // data-out's level at rest, and whether it ever moves
  kChip,     // the chip's dummy 0 after the address of a READ
  kReads,    // two full reads agree
  kRecords,  // the record checksums, and who the pager is
};
inline constexpr int kCheckSteps = 5;

struct CheckStepReport {
  CheckStatus status = CheckStatus::kSkipped;
  std::string detail;  // what was seen, for ok and failed alike
  std::string cause;   // failed or skipped: why
  std::string advice;  // failed: what to do
};

struct CheckReport {
  std::array<CheckStepReport, kCheckSteps> steps;
  // What was measured, for a face that gives it to machines; -1 when the
  // check did not get that far.
  int rest_level = -1;         // data-out with chip select low: 0 or 1
  int stuck_level = -1;        // 0 or 1 when the line never showed the other
  int dummy_word0 = -1;        // data-out at the dummy bit of word 0's READ
  int dummy_word127 = -1;      // and of word 127's
  int differing_word = -1;     // the first word on which the two reads differed
  int bad_record = -1;         // the first record (0-4) whose checksum failed
  bool blank = false;          // every word 0xFFFF with the chip answering
  std::string serial_number;   // when the records are good
  std::string frequency_mhz;
  bool stopped = false;        // the reads were ended by a stop asked for
  // Records of cut-off writes in the working directory that may concern
  // this pager, oldest first.
  std::vector<std::string> cut_off_writes;
  // What the register made of the check's event: kOk when it took it, or
  // when there is none; otherwise why it missed it.
  RegisterOutcome recorded;

  CheckStepReport& step(CheckStep s) { return steps[size_t(s)]; }
  const CheckStepReport& step(CheckStep s) const { return steps[size_t(s)]; }
  bool ok() const {
    for (const CheckStepReport& s : steps)
      if (s.status != CheckStatus::kOk) return false;
    return true;
  }
};

// Runs the check in one access window (the 500 ms wait once): data-out at
// rest, the dummy bit of word 0 and word 127, two full reads. A port that
// could not be had is tried once more first. Leaves the port idle. With
// `records`, the working directory's records of cut-off writes are looked
// up for the pager read (they are only read). `stop` (may be empty) true
// ends the reads at a word boundary: their steps are skipped, `stopped`
// says so.
//
// The check's event goes into `fleet` (when one is open) as it returns,
// worded by `wording`: the face's result and exit status for the report.
struct CheckRecording {
  Register* fleet = nullptr;
  std::function<RegisterWords(const CheckReport&)> wording;
};
CheckReport RunCheck(Link& link, Files* records = nullptr, const std::function<bool()>& stop = {},
                     const CheckRecording& recording = {});

// The step's name as the shell prints it and JSON keys it.
const char* CheckStepName(CheckStep step);

}  // namespace t726
