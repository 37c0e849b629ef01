// What the register answers: the pagers, who holds a capcode, a pager's
// history and its image at a time, capcodes held twice, free capcodes, the
// register's own integrity, and its configuration. Reads only, apart from
// the configuration.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "register/register.h"

namespace t726 {

// A page of a listing in its order of serials: the rows after `after`
// (empty: from the first), at most `limit` of them (0: all). The last
// serial of one page is the `after` of the next.
struct Page {
  size_t limit = 0;
  std::string after;
};

struct PagerSummary {
  PagerRecord pager;
  std::string last_command, last_result;  // the last event, empty when none
  std::time_t last_at = 0;
};
// The pagers by serial, each handed to `row` as it is read, so a register
// of any size is listed in the same memory; `row` returns false to stop.
RegisterOutcome EachPager(Register& reg, const Page& page, const std::function<bool(const PagerSummary&)>& row);

struct CapcodeHolder {
  std::string serial;
  int slot = 0;
  enum How { kHolds, kReserved, kLost } how = kHolds;
  PagerState state = PagerState::kSeen;
  std::time_t at = 0;   // last seen; for a reservation, when it was made; for a loss, when
  std::string station;
  std::string taken_by; // kLost: the pager that took it over
  std::string holder, unit;  // kHolds: who carries the pager, when known
};
const char* HolderHowText(CapcodeHolder::How how);  // "holds", "reserved", "lost"
// Who holds `capcode`: the pagers that hold it, one page of them by serial
// (a group capcode is held by thousands), then, on the first page, the
// write it is reserved for and the pagers that lost it. `pagers`, when
// given, is how many pagers hold it in all.
RegisterOutcome WhoHolds(Register& reg, uint32_t capcode, std::vector<CapcodeHolder>& out, const Page& page = {},
                         size_t* pagers = nullptr);

struct HistoryEvent {
  int64_t id = 0;
  std::time_t at = 0;
  std::string station, command, result;
  int exit_status = 0;
  std::string serial_before, serial_after;
  std::string write_state;  // "verified", "cut off", "refused", "running"; empty for others
  std::optional<Image> before;  // what the pager held before a write
  std::optional<Image> image;   // what a write programmed, or a read found
  // A write killed on its way: it never told its end, nor an exit status.
  bool never_ended() const;
  // A change the register made (a holder, a state, a capcode released, a
  // serial given, a swap's hand-over), not a command run on a pager: it has
  // no exit status of its own.
  bool register_change() const;
};
// Oldest first.
RegisterOutcome PagerHistory(Register& reg, const std::string& serial, std::vector<HistoryEvent>& out);
// The pager's image as it was at `at` (0: now): from the last verified
// write or trusted read up to then. kUnknownPager when there is none.
RegisterOutcome ImageAt(Register& reg, const std::string& serial, std::time_t at, Image& image,
                        HistoryEvent* from = nullptr);

struct DuplicateCapcode {
  uint32_t capcode = 0;
  std::vector<std::pair<std::string, int>> holders;  // serial and slot
};
// Individual capcodes held by more than one pager.
RegisterOutcome DuplicateCapcodes(Register& reg, std::vector<DuplicateCapcode>& out);

// Up to `count` capcodes of the range that next: would hand out, lowest
// first; kEarlierWrites (and none) while next: hands out nothing.
RegisterOutcome ListFree(Register& reg, const NumberRange& range, size_t count, std::vector<uint32_t>& out);

// The register's own integrity: every event's image present and sound,
// no reservation without a running or cut-off write. One line per problem.
RegisterOutcome CheckRegister(Register& reg, std::vector<std::string>& problems);

// The slots (1-6) whose capcodes must be unique; kept in the register.
RegisterOutcome SetIndividualSlots(Register& reg, const std::vector<int>& slots);

// --- import -------------------------------------------------------------
// One event from earlier files: a CSV log row (with the backup it names) or
// a backup no row names.
struct ImportedEvent {
  std::time_t at = 0;
  std::string command, result;
  int exit_status = 0;
  std::string serial_before, serial_after;
  std::optional<Image> before;       // the backup's image
  std::optional<Capcodes> capcodes;  // what the pager held after, when known
};
struct ImportCounts {
  int events = 0, images = 0, pagers = 0;
};
// Adds what the register lacks, oldest first; an event it holds already
// (same time, command, serials and backup) is left: run twice, it adds
// nothing.
RegisterOutcome ImportEvents(Register& reg, std::vector<ImportedEvent> events, ImportCounts& counts);

}  // namespace t726
