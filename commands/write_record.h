// The record of a write in progress: one small file per write in the
// working directory, made before EWEN and removed once that pager is
// written and verified. Found later, it means a write of that pager was
// killed (or the power cut, or the cable pulled) part-way: the pager may
// hold old words and new ones.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/files.h"

namespace t726 {

// The previous versions' one record for the whole directory ("pager
// SERIAL, TIME"); still read, so a directory they left keeps its warning.
// Their one record per pager was "write-in-progress-SERIAL", the name a
// write that keeps the pager's serial number still gives.
inline constexpr const char* kWriteRecordFile = "write-in-progress";

// A record of any form.
bool IsWriteRecordFile(const std::string& name);
// Eight decimal digits: a serial number a pager can hold (an erased chip
// shows FFFFFFFF, a blank one 00000000).
bool IsSerialNumber(const std::string& text);

// Every serial number the pager may answer with while its write is cut
// off: the one it holds before the write (bytes 104-107 lie outside the
// checksummed records, so a write cut off early still shows it) and the one
// it is being given, when they differ; the held bytes as they spell when
// neither is a serial number (a new chip that is given none).
std::vector<std::string> RecordSerials(const std::string& held, const std::string& given);

// "write-in-progress-12345678", "write-in-progress-12345678-87654321".
std::string WriteRecordFile(const std::vector<std::string>& serials);

// Written, and on disk, before EWEN: "pager SERIAL, YYYY-MM-DD HH:MM:SS"
// ("pager HELD (becoming GIVEN), ..." for a clone), then the words being
// written, so a verify can tell the write did end.
FileResult StartWriteRecord(Files& files, const std::vector<std::string>& serials, const Words& writing,
                            std::time_t when);
// Once the pager is written and verified: every record that names one of
// `serials` goes, and the previous version's when it names one of them or
// none that can be told (what that version did when any write ended).
// Other pagers' stay.
FileResult EndWriteRecords(Files& files, const std::vector<std::string>& serials);
// The cut-off writes that may concern the pager answering with `serial`,
// oldest first ("pager 12345678, 2026-12-22 04:10:05"): every record that
// names it, and the previous version's when it names this pager or none
// that can be told; every record when `serial` is no serial number (the
// pager cannot be told).
std::vector<std::string> FindWriteRecords(Files& files, const std::string& serial);
// The records of `serial`'s cut-off writes that the pager, holding `held`,
// shows to have ended after all: it holds bytes 0-254 of what the write was
// writing (byte 255 is the pager's own). They are removed; their
// descriptions come back, oldest first.
std::vector<std::string> ClearEndedWriteRecords(Files& files, const std::string& serial, const Words& held);

}  // namespace t726
