// Moving the 128 words between the pager and the image files: `Read` (the
// EEPROM into "eedata.c") and `Write` (the words of "eedata1.c" into the
// EEPROM). Both expect the caller to have lowered the access lines and waited.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "eeprom/link.h"
#include "image/image_file.h"
#include "platform/files.h"

namespace t726 {

// What ConfirmedRead returns when `stop` ended it between two words.
inline constexpr int kReadStopped = -2;

// Reads the 128 words twice and returns -1 when both passes agree, else the
// first word that differed (`words` then holds the first pass). A flipped
// bit in the unchecked bytes 80-255 shows only this way. `words_read` (may
// be empty) hears the count of words read so far, 1 to 256 over both passes;
// `stop` (may be empty) is asked before each word, and true ends the read
// there with kReadStopped.
int ConfirmedRead(Link& link, Words& words, const std::function<void(int)>& words_read = {},
                  const std::function<bool()>& stop = {});

// What one `Read` got out of the EEPROM.
struct ReadBack {
  Words words{};
  // Entry 2k is the low byte of word k, entry 2k+1 its high byte.
  std::array<int, 256> eedata{};
  bool checksums_ok = false;
  int bad_record = -1;  // the first record whose checksum failed
  // The first word on which the two passes differed, -1 when they agreed.
  int differing_word = -1;
  // Ended by `stop` between two words: nothing above holds.
  bool stopped = false;
  // Writing "eedata.c"; the bytes above are valid even when this failed.
  FileResult saved;
};

// Reads the 128 words (a confirmed read), splits them into bytes and tests
// the five record checksums; no file. Returns what `Read` returns.
int ReadChecked(Link& link, ReadBack& back, const std::function<void(int)>& words_read = {},
                const std::function<bool()>& stop = {});

// `ReadChecked`, then writes "eedata.c" (lower case) in every case.
// Returns 0 when the passes agreed and all five records matched, else 1.
int Read(Link& link, Files& files, ReadBack& back, const std::function<void(int)>& words_read = {});

// Checks "eedata.c" after a `Read`: its first 255 entries, read back with
// "%02X  ", must be the bytes read (byte 255 is never taken). *note is empty
// when they are, otherwise it says what went wrong. The commands go on with
// back.eedata either way, so an old or partial "eedata.c" is never taken.
void ReadBackFile(Files& files, const ReadBack& back, std::string* note);

// Reads "eedata1.c" back ("%4X  ") and checks it holds exactly `words`, the
// words about to be programmed: the word file is the record of what is sent.
// False with *problem set when it is unreadable, short or different. Done
// before the port is touched, so a bad word file leaves cable and pager alone.
bool CheckWordFile(Files& files, const std::array<uint16_t, 128>& words, std::string* problem);

enum class WriteStatus {
  kWritten,    // all 128 words programmed, EWDS sent
  kTimeout,    // a word never came ready; EWDS sent, later words not written
};

// Sends EWEN, the 128 words of the (checked) word file in address order and
// EWDS. *problem says which word timed out (kTimeout), *word its address.
// `programmed` (may be empty) hears the count of words done after each word.
WriteStatus Write(Link& link, const std::array<uint16_t, 128>& words, std::string* problem,
                  int* word = nullptr, const std::function<void(int)>& programmed = {});

}  // namespace t726
