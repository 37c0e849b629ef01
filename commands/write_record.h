// The record of a write in progress: a small file in the working directory
// that exists only while the pager is being programmed. Found later, it
// means the program was killed (or the power cut) in the middle of a write.
#pragma once

#include <ctime>
#include <string>

#include "platform/files.h"

namespace t726 {

inline constexpr const char* kWriteRecordFile = "write-in-progress";

// Written before EWEN: "pager SERIAL, YYYY-MM-DD HH:MM:SS".
FileResult StartWriteRecord(Files& files, const std::string& serial, std::time_t when);
// Removed when the verify step ends.
void EndWriteRecord(Files& files);
// The description of a write that never ended, or empty when there is none.
std::string FindWriteRecord(Files& files);

}  // namespace t726
