// One read of the pager as the commands keep it: the 128 words, their bytes,
// the record checksums and the read-back file "eedata.c".
#pragma once

#include <functional>
#include <string>

#include "eeprom/link.h"
#include "image/image.h"
#include "platform/files.h"

namespace t726 {

// What one `Read` got out of the EEPROM.
struct ReadBack {
  Words words{};
  // Entry 2k is the low byte of word k, entry 2k+1 its high byte.
  ImageBytes eedata{};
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
// the five record checksums; no file. Returns what `Read` returns. `stop`
// (may be empty) true ends it at a word boundary, `stopped` set.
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

}  // namespace t726
