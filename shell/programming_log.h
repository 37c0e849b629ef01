// The --log file: one CSV row per pager read, written or verified, so a
// production run keeps a record of every pager it touched.
#pragma once

#include <ctime>
#include <string>

#include "platform/files.h"

namespace t726 {

inline constexpr const char* kLogHeader =
    "time,subcommand,serial_number,capcode1,capcode2,capcode3,capcode4,capcode5,capcode6,result\n";

struct LogRow {
  std::time_t when = 0;
  std::string subcommand;
  std::string serial;        // empty when nothing trustworthy was read
  std::string capcodes[6];   // slots [1] to [6]; empty when unknown
  std::string result;        // "ok", or what went wrong
};

// "2026-12-22T04:30:06+0000,write,12345678,...,ok": the time in ISO 8601
// (local time with its offset), a field with a comma or a quote quoted.
std::string FormatLogRow(const LogRow& row);

// Appends the row to `file` (absolute), the header first when the file is
// new or empty. The file is replaced whole, so a failure loses no earlier row.
FileResult AppendLogRow(Files& files, const std::string& file, const LogRow& row);

}  // namespace t726
