// The --log file: one CSV row per pager read, written or verified, so a
// production run keeps a record of every pager it touched. Stations may
// share one log: each row is appended whole, and none is lost.
#pragma once

#include <ctime>
#include <string>

#include "commands/backup.h"  // IsoTime: the log's time
#include "platform/files.h"

namespace t726 {

inline constexpr const char* kLogHeader =
    "time,subcommand,serial_before,serial_after,capcode1,capcode2,capcode3,capcode4,capcode5,capcode6,"
    "backup,result\n";

struct LogRow {
  std::time_t when = 0;
  std::string subcommand;
  // The pager's serial number as read before the command and as it holds it
  // after; "unknown" where nothing trustworthy was read.
  std::string serial_before = "unknown";
  std::string serial_after = "unknown";
  std::string capcodes[6];  // slots [1] to [6] the pager now holds; empty when unknown
  std::string backup;       // the backup a write made, or empty
  std::string result;       // "ok", or what went wrong
};

// "2026-12-22T04:30:06+0000,write,12345678,12345678,...,ok": the time in ISO
// 8601 (local time with its offset), a field with a comma or a quote quoted.
std::string FormatLogRow(const LogRow& row);

// A row of a log file read back (a header or a line that is no row: false
// with *why). Fields quoted as FormatLogRow quotes them.
bool ParseLogRow(const std::string& line, LogRow& row, std::string* why);

// Appends the row to `file` (absolute), the header first when the file is
// new or empty: one write under a lock, synced, whatever the file's size.
FileResult AppendLogRow(Files& files, const std::string& file, const LogRow& row);

}  // namespace t726
