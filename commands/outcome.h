// What the pager and file commands hand back to the face that drives them
// (the editor's message row, the shell's lines on stderr): they print
// nothing themselves.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eeprom/link.h"
#include "image/image.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "register/register.h"

namespace t726 {

// Where a command has got to, told as it gets there, so a face can show it
// at the right moment (the editor's "Read from EEPROM....." before the wait).
enum class Phase {
  kWriting,      // a write passed its checks and is about to start
  kWaiting,      // the access lines go low: 500 ms for the pager to hand its EEPROM over
  kReading,      // reading the pager (a read command)
  kBackingUp,    // reading what the pager holds before it is overwritten
  kProgramming,  // writing the 128 words
  kVerifying,    // reading the pager back
};
// Each phase is told once with `words` 0 as it starts, then after every
// word: 1-128 words programmed, or 1-256 words read over a read's two passes.
using Progress = std::function<void(Phase phase, int words)>;

struct CommandOutcome;

// What a command's event in the register says of its end: the result in
// the face's words and the exit status the face gives it.
struct RegisterWords {
  std::string result;
  int exit_status = 0;
};
// The face's words for an outcome, asked once as the command ends.
using RegisterWording = std::function<RegisterWords(const CommandOutcome&)>;

// The port, the files and time, as every command needs them.
struct CommandContext {
  Link& link;
  Files& files;
  Clock& clock;
  Progress progress;                       // may be empty
  std::function<std::time_t()> wall_time;  // empty: the system's time
  // Nonzero (the number of the signal that asked) ends a read, a verify's
  // read or check at the next word boundary. A write never stops for it:
  // it finishes its words and its verify. May be empty.
  std::function<int()> stop = {};
  // The fleet register the commands record into and reserve capcodes
  // from; null, or one not open, for none.
  Register* fleet = nullptr;
  // What the register calls the command ("read", "write", "station",
  // "verify", "show", "F1", "F2"), and the face's words for its end. Every
  // pager command leaves its event (a write its reservation's end) as it
  // returns, whatever way it ends; empty `wording`: "ok" or "failed", and
  // the status of outcome_class.h.
  std::string command = {};
  RegisterWording wording = {};

  void report(Phase phase, int words = 0) const {
    if (progress) progress(phase, words);
  }
  std::time_t now() const { return wall_time ? wall_time() : std::time(nullptr); }
  bool stop_asked() const { return stop && stop() != 0; }
};

// What a refused write adds after its reason: the pager was left as it was.
inline constexpr char kNothingWritten[] = "nothing written to the pager";

// "<file>: cannot write (<reason>)", as every face says a file it could not write.
inline std::string CannotWriteText(const std::string& file, const std::string& reason) {
  return file + ": cannot write (" + reason + ")";
}

enum class Result {
  kOk,
  kPortUnavailable,     // reason: what is wrong with the port, and its fix
  kImageDamaged,        // reason: what the reader found wrong with the image's file
  kCapcodesDuplicated,  // two of the four shown capcodes are equal
  kTotalTooSmall,       // folders enabled, but under 5 units of folder memory
  kCannotWrite,         // file, reason (strerror)
  kCannotRead,          // file, reason (strerror)
  kBadFile,             // file, reason (what the reader found)
  kNoFile,              // file does not exist
  kReadsDisagree,       // word: the two passes of a read differed there
  kBackupReadsDisagree, // word: the same, in the read before a write
  kChecksum,            // record: its checksum failed in what was read
  kTimeout,             // word: it never came ready (the EWDS was taken after it)
  kStillBusy,           // word: busy even after the longer wait, so the chip may
                        // have missed the EWDS and be left write-enabled
  kPortLost,            // reason: the cable went away mid-command; word: -1 when
                        // nothing had been written, 0-127 the word being written
                        // (those before it are new), 128 all written, not verified
  kVerifyFailed,        // word: the first word the pager holds differently
  kStopped,             // the read ended at a word boundary: stop was asked
  kNoPager,             // reason: the read is no pager's image (every word
                        // 0x0000, or 0xFFFF with no chip answering)
  kOtherPager,          // pager_serial, image_serial: the image is another
                        // pager's; nothing written
  kRegisterUnusable,    // file: the register; reason: why it cannot take the
                        // write (busy, cannot be opened, damaged, read-only,
                        // full), in its library's words; nothing written
  kCapcodeHeld,         // reason: which individual capcode, the other pager
                        // that holds it, when and where it was written;
                        // nothing written
  kPagerLost,           // conflict: the pager, marked lost in the register
                        // (when, where, its note); reason: the register's
                        // words; nothing written (--found writes it)
  kNoFreeCapcode,       // file: the register; reason: the range (next:) of
                        // which every capcode (or serial) is taken, or a new
                        // register that hands out nothing yet; nothing written
  kIdentityDamaged,     // reason: the identity the chip holds is no pager's
                        // (each damaged part and what it reads); the backup
                        // is made; nothing written
  kClaimedElsewhere,    // conflict: the pager, the station writing it to
                        // the same campaign and since when; reason: the
                        // register's words; nothing written
  kSerialHeld,          // reason: the serial the write would give a chip
                        // that does not hold it is another pager's (in the
                        // register, or this directory's records); nothing
                        // written
  kSwapRefused,         // reason: why the pager in the cradle cannot take
                        // the old one's place (the old one unknown, without
                        // an image, swapped already, or in the cradle; the
                        // replacement someone's); nothing written
};

struct CommandOutcome {
  Result result = Result::kOk;
  std::string file;
  std::string reason;
  int word = -1;
  int record = -1;
  // A problem with the read-back file "eedata.c" (the command went on with
  // the bytes read); empty when it was kept.
  std::string read_back_note;
  // The backup a write made of the pager first, under the working directory.
  std::string backup_file;
  // Records of writes that never finished and may concern the pager read,
  // oldest first: their descriptions ("pager 12345678, 2026-12-22 04:10:05").
  std::vector<std::string> interrupted_writes;
  // Records of cut-off writes a verify found the pager to hold in full, and
  // removed: their descriptions.
  std::vector<std::string> ended_writes;
  // The pager's serial number as read before a write (for a read, as read)
  // and as it holds it at the end: "unknown" where no trusted read tells
  // (a failed checksum, a write cut off); empty when the pager was not read.
  std::string serial_before;
  std::string serial_after;
  // What the pager holds at the end, from a trusted read (two passes that
  // agree, every checksum good) or the words a verify confirmed; empty when
  // that is not known.
  std::optional<Words> pager_words;
  // The last read's flag (0 good, 1 failed) and the verify's, -1 when the
  // command did not get that far.
  int readvalue = -1;
  int verify_value = -1;
  // The value every word of the last read held (0xFFFF: no chip answering
  // or an erased one; 0x0000: data-out held low), -1 when the words varied.
  int uniform_word = -1;
  // Folders enabled, as F1 counted them.
  int fldcount = 0;
  // A write sent EWEN and its words: whatever followed, the pager may no
  // longer hold what it held.
  bool programming_started = false;
  // Whose identity the write gave the pager: the serial number the pager
  // had (as the write's first read found it) and the image's.
  std::string pager_serial, image_serial;
  bool new_chip = false;       // the pager's identity was erased: it took the image's
  // The pager's identity was damaged and replaced (--clone, or given by
  // setting); reason names what was damaged.
  bool damaged_identity = false;
  // The write gives the pager a serial it did not hold.
  bool new_identity = false;
  bool kept_identity = false;  // the pager kept its own, other than the image's
  // The bytes (of 0-254) in which the pager differs from what a write would
  // have programmed, as a verify found them.
  std::vector<int> differing_bytes;
  // What the pager held as the write's first read found it (the backup).
  std::optional<Words> backup_words;
  // The register's hold on a write that got as far as its reservation:
  // event_id 0 when none was begun. The command ends it as it returns.
  WriteTicket ticket;
  // What the register made of the command's event (for a write, of its
  // reservation's end): kOk when it took it, or when there is no register;
  // otherwise why it missed it. kRegisterUnusable: the same reason, said
  // once.
  RegisterOutcome recorded;
  // kCapcodeHeld: the other pager, as the register has it.
  CapcodeConflict conflict;
  // A read's pager as the register knows it: a write of it that began and
  // never told its end ("being written") or was cut off; empty otherwise.
  std::string register_note;
  // Who carries the pager, as the register knows it (empty: nobody, or no
  // register): the faces name them beside the serial.
  std::string holder, unit;
  // kNoFreeCapcode from a new register beside records of writes it has not
  // read yet (it hands out nothing until they are imported): how many.
  int earlier_writes = 0;
  // What the technician should know of how the cable plays this pager
  // (every word read on its own, say); empty when it plays as it always does.
  std::string cable_notice;

  bool ok() const { return result == Result::kOk; }
};

}  // namespace t726
