// Keeping what the pager held before a write: a raw dump under backups/,
// named after the pager's serial number and the time.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "image/image.h"
#include "platform/files.h"

namespace t726 {

inline constexpr const char* kBackupDirectory = "backups";

// The pager's serial number as show gives it (its row of the settings
// table), or "unknown" when the record checksums failed (the bytes cannot
// be trusted) or the bytes spell no eight decimal digits.
std::string PagerSerial(const ImageBytes& bytes, bool checksums_ok);

// "2026-12-22T04:30:06+0000": the log's and JSON's time, local with its offset.
std::string IsoTime(std::time_t when);

struct BackupResult {
  FileResult saved;
  std::string file;  // "backups/SERIAL-YYYYMMDD-HHMMSS.bin"
};

// Writes the 128 words (word k little-endian at bytes 2k, 2k+1: the form
// --virtual takes) as backups/SERIAL-YYYYMMDD-HHMMSS.bin; a backup of the
// same second is kept, the new one gets "-2", "-3", ... before ".bin".
BackupResult WriteBackup(Files& files, const std::array<uint16_t, 128>& words, const std::string& serial,
                         std::time_t when);

}  // namespace t726
