// The record of a write in progress: one small file per pager in the
// working directory ("write-in-progress-SERIAL"), made before EWEN and
// removed once that pager is written and verified. Found later, it means a
// write of that pager was killed (or the power cut) part-way: the pager may
// hold old words and new ones.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"

namespace t726 {

// The previous version's one record for the whole directory ("pager
// SERIAL, TIME"); still read, so a directory it left keeps its warning.
inline constexpr const char* kWriteRecordFile = "write-in-progress";

// "write-in-progress-12345678".
std::string WriteRecordFile(const std::string& serial);
// A record of either form.
bool IsWriteRecordFile(const std::string& name);
// Eight decimal digits: a serial number a pager can hold (an erased chip
// shows FFFFFFFF, a blank one 00000000).
bool IsSerialNumber(const std::string& text);

// Which pager a write's record is for: the serial number it holds before
// the write (bytes 104-107 lie outside the checksummed records, so a write
// cut off early still shows it), or the one it is being given where it
// holds none (a new chip).
std::string RecordSerial(const std::string& held, const std::string& given);

// Written, and on disk, before EWEN: "pager SERIAL, YYYY-MM-DD HH:MM:SS".
FileResult StartWriteRecord(Files& files, const std::string& serial, std::time_t when);
// Once the pager with this serial is written and verified: its record goes,
// and the previous version's when it names this pager or none that can be
// told (what that version did when any write ended). Other pagers' stay.
FileResult EndWriteRecord(Files& files, const std::string& serial);
// The cut-off writes that may concern the pager holding `serial`, oldest
// first ("pager 12345678, 2026-12-22 04:10:05"): its record, and the previous
// version's when it names this pager or none that can be told; every record
// when `serial` is no serial number (the pager cannot be told).
std::vector<std::string> FindWriteRecords(Files& files, const std::string& serial);

}  // namespace t726
