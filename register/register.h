// The fleet register: every pager this program has read or written, the
// capcodes each holds, what was written to it and when, and the capcodes
// handed out from ranges. One database (an SQLite file, or a PostgreSQL
// server several benches share) behind the calls below; every call that
// changes it is one transaction, so a program killed anywhere leaves it
// consistent. The calls print nothing: they hand back an outcome the faces
// word.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "register/number_range.h"

namespace t726 {

class Database;  // register/database.h: the SQL seam, SQLite or PostgreSQL

// A serial to go by: neither empty nor "unknown" (what a command says of a
// pager no trusted read tells).
bool Known(const std::string& serial);

// The six capcode slots, capcode1 .. capcode6, index 0 .. 5.
inline constexpr int kCapcodeSlots = 6;
using Capcodes = std::array<uint32_t, kCapcodeSlots>;

// The default register, beside backups/ in the working directory.
inline constexpr char kDefaultRegisterFile[] = "register.db";

struct RegisterOptions {
  // Empty: kDefaultRegisterFile under `dir`. Otherwise a file path or a
  // "postgresql://" / "postgres://" connection URI.
  std::string location;
  std::string dir = ".";      // where the default file lives
  bool disabled = false;      // --no-register: OpenRegister opens nothing
  // True: a missing SQLite file is created (write, station, F1). False: a
  // missing default file is left missing and the register is simply not
  // used (read, verify, check, F2 make nothing in the working directory);
  // a file named in `location` is made by any command, as it was asked for.
  bool create = false;
  std::string station;        // empty: the host name
  // True for the register subcommand's queries: a file that can only be
  // read is opened all the same (anything else refuses it at once).
  bool queries_only = false;
  // True for commands that only read the pager: a register that can only
  // be read is opened for reading (Register::read_only) instead of refused.
  bool read_only_ok = false;
  // True for the desk: SQLite opened read-only, PostgreSQL in read-only
  // transactions, and the schema never migrated (an older register is
  // refused, naming the command that brings it forward).
  bool read_only = false;
  // How long a register busy with another station's transaction is waited
  // for before the call fails with kBusy.
  int busy_wait_ms = 5000;
  // Told about once a second while waiting for a busy register.
  std::function<void(int waited_ms, int limit_ms)> busy_progress;
  std::function<std::time_t()> wall_time;  // empty: the system's time
};

enum class RegisterResult {
  kOk,
  kUnavailable,   // reason: could not open / connect / log in, damaged,
                  // read-only, full: the library's own words
  kNewerSchema,   // reason names the register's version and ours
  kBusy,          // another station kept it locked past busy_wait_ms
  kFailed,        // reason: a statement failed (the library's words)
  kNoFreeCapcode, // range: no capcode of FIRST-LAST is free
  kCapcodeHeld,   // conflict: an individual capcode another pager holds
  kUnknownPager,  // no pager of that serial in the register
  kQuarantined,   // conflict: an individual capcode a lost, broken or
                  // retired pager keeps (register release frees it)
  kPagerLost,     // conflict.serial: the pager is marked lost (--found)
  kNameTaken,     // reason: another group has the name
  kUnknownGroup,  // no group of that capcode or name
  kNotQuarantined,
  kBadInput,      // reason: what is wrong with what was given
  kReplaced,      // reason: the file or server at the location is no longer
                  // the register that was opened (deleted, replaced)
  kEarlierWrites, // next: in a new register beside records of writes it has
                  // not imported (earlier_writes says how many)
  kSerialHeld,    // serial_holder: the serial a write would give a chip that
                  // does not hold it is another pager's
  kNoFreeSerial,  // serial_range: no serial of FIRST-LAST is free
  kSwapRefused,   // reason: why this pager cannot take the old one's place
  kUnknownCampaign,  // no campaign of that name
  kCampaignClosed,   // reason: the campaign was closed (when, where)
  kClaimedElsewhere,  // conflict.serial, .station, .written_at: another
                      // station is writing that pager of the campaign
                      // (reason: the campaign's name)
};

// A pager's place in the fleet.
enum class ServiceState { kNone, kInService, kSpare, kLost, kBroken, kRetired };

// The pager that holds a serial a write would give another chip.
struct SerialHeld {
  std::string serial;
  std::time_t last_seen = 0;
  std::string station;
  std::string state;  // "verified", "seen", ...
};


// The other pager that holds an individual capcode a write would give.
struct CapcodeConflict {
  int slot = 0;            // 1-6
  uint32_t capcode = 0;
  std::string serial;      // the other pager
  std::time_t written_at = 0;
  std::string station;     // where it was written
  // kQuarantined, kPagerLost: that pager's state, since when, its note.
  ServiceState state = ServiceState::kNone;
  std::string note;
};

// What a verified swap moved from the old pager to the new one.
struct HandedOver {
  std::string old_serial, new_serial;
  std::string holder, unit;  // empty: the old pager had no holder
  std::vector<std::pair<int, uint32_t>> capcodes;  // slot (1-6) and capcode
  ServiceState old_state = ServiceState::kNone;     // what the old pager is now
};

// An individual capcode a pager read still rings for that its swap handed
// to another pager: the read leaves it with that one.
struct RingsElsewhere {
  std::string serial;        // the pager read
  int slot = 0;              // 1-6
  uint32_t capcode = 0;
  std::string holder;        // the pager it was handed to
};

struct RegisterOutcome {
  RegisterResult result = RegisterResult::kOk;
  std::string location;    // the file or the URI without its password
  std::string reason;
  CapcodeConflict conflict;     // kCapcodeHeld
  NumberRange range;        // kNoFreeCapcode, kNoFreeSerial
  bool damaged = false;    // kUnavailable: its file or database is damaged
  int earlier_writes = 0;   // kEarlierWrites
  SerialHeld serial_holder; // kSerialHeld
  std::optional<HandedOver> handed_over;  // FinishWrite of a verified swap
  std::vector<RingsElsewhere> rings_elsewhere;  // RecordEvent of a read
  bool ok() const { return result == RegisterResult::kOk; }
};

// The outcome in one line, as both faces print it ("register.db: cannot
// open (unable to open database file)"; "capcode1 1200345 is pager
// 12345678's, written 2027-01-01 10:00:00 at bench2").
std::string RegisterOutcomeText(const RegisterOutcome& outcome);
// "pager 1 still rings for capcode1 1000016, held by pager 2 since its
// swap: write 1 before it goes back into service"; empty for none.
std::string RingsElsewhereText(const std::vector<RingsElsewhere>& rings);
// "register busy, waiting (2 of 5 s)": the progress line while waiting.
std::string RegisterBusyText(int waited_ms, int limit_ms);
// "register.db: a new register beside records of 3 earlier writes".
std::string EarlierWritesText(const std::string& location, int count);

// An open register. Empty (`db` null) when disabled or, without `create`,
// when the default file is missing: every call below is then a no-op
// returning kOk.
struct Register {
  std::unique_ptr<Database> db;
  std::string location;
  std::string station;
  std::vector<int> individual_slots = {1};  // from the register's config
  // OpenRegister made its tables just now: a new register.
  bool created = false;
  // Writes the register was made beside and has not imported (backups/, a
  // log): next: hands nothing out while there are any.
  int earlier_writes = 0;
  int busy_wait_ms = 5000;
  std::function<void(int waited_ms, int limit_ms)> busy_progress;
  std::function<std::time_t()> wall_time;
  // Opened for reading only (RegisterOptions::read_only_ok): events are not
  // recorded, and RecordEvent says nothing of it (the start said so once).
  bool read_only = false;

  Register();
  Register(Register&&) noexcept;
  Register& operator=(Register&&) noexcept;
  ~Register();
  bool open() const { return db != nullptr; }
  std::time_t now() const { return wall_time ? wall_time() : std::time(nullptr); }
};

// Opens (and creates, with `create`) the register, migrating an older
// schema forward in one transaction; a newer one is refused.
RegisterOutcome OpenRegister(const RegisterOptions& options, Register& reg);

// A new register beside the records of `count` writes it never saw: kept
// in the register until `register import` has read them or the technician
// starts it afresh (`count` 0 takes the note away).
RegisterOutcome NoteEarlierWrites(Register& reg, int count);

// The capcodes of slots 1-6 and the receive frequency ("155.9750") of an
// image in pager form.
Capcodes ImageCapcodes(const Image& image);
std::string ImageFrequency(const Image& image);

// --- a write ------------------------------------------------------------
// A slot whose capcode comes from a range (capcode1=next:FIRST-LAST, or
// next:FIRST-LAST/STEP): the lowest free capcode of FIRST, FIRST+STEP, ...
struct CapcodeRange {
  int slot = 1;  // 1-6
  uint32_t first = 0, last = 0, step = 1;
  NumberRange numbers() const { return {first, last, step}; }
};
// The capcode a slot was given from its range.
struct ReservedCapcode {
  int slot = 1;  // 1-6
  uint32_t capcode = 0;
};

// The campaign a write brings its pager to (register/campaign_claims.h);
// id 0 for none.
struct CampaignRef {
  int64_t id = 0;
  std::string name;
};

struct WriteStart {
  std::string command = "write";  // "write", "F1", "station"
  // The serial the pager answered with before the write, and the one the
  // written image gives it (equal unless a clone or a new chip): the pager
  // is marked "being written" under both. Empty or "unknown" where there
  // is none to go by (a new chip, a failed read).
  std::string serial_before;
  std::string serial_written;
  // What will be written, in pager form; the slots of `ranges` are filled
  // from the reservation, the others are checked as they stand.
  Image image;
  std::vector<CapcodeRange> ranges;
  bool reassign = false;  // --reassign: take individual capcodes over
  bool found = false;     // --found: a pager marked lost is back
  // The chip has no serial of its own (a new chip, a damaged identity): it
  // is given the lowest free serial of this range instead of serial_written.
  std::optional<NumberRange> serial_range;  // kSerialBounds
  // serial_written is not the serial the chip holds: refused when another
  // pager holds it, unless `identity_asserted` (--clone: this chip is
  // that pager's, say a new chip in its case).
  bool new_identity = false;
  bool identity_asserted = false;
  // How the pager comes by its serial, for the event that says so once it
  // is verified ("new chip", "clone", "given"); empty when it keeps its own.
  std::string identity_change;
  // The campaign whose target is written: the pager is claimed for this
  // station first (kClaimedElsewhere when another holds it).
  CampaignRef campaign;
  // A swap: this pager takes the place of pager `swap_from`, whose image is
  // written (register/pager_swap.h).
  std::string swap_from;
  ServiceState swap_old_state = ServiceState::kNone;  // kNone: see HandOver
};

// What BeginWrite reserved; FinishWrite takes it back.
struct WriteTicket {
  int64_t event_id = 0;     // 0: the register is not open, nothing was begun
  std::vector<std::string> serials;  // the serials marked "being written"
  Capcodes capcodes{};      // all six as they will be written, ranges filled
  std::vector<ReservedCapcode> reserved;  // what each range gave
  std::string serial;          // the serial handed out from serial_range, or empty
  std::string identity_change;  // as WriteStart's
  std::string serial_before;    // the serial the chip held ("unknown" for none)
  CampaignRef campaign;         // as WriteStart's
  std::string claimed;          // the campaign's pager claimed, or empty
  std::string swap_from;        // as WriteStart's
  ServiceState swap_old_state = ServiceState::kNone;
};

// In one transaction, before EWEN: reserves the lowest free capcode of each
// range (held by no other pager, reserved by no other write on any station),
// refuses an individual capcode another pager holds (kCapcodeHeld, unless
// `reassign`: the other pager is marked as having lost it), and marks the
// pager "being written". On any failure nothing is changed.
RegisterOutcome BeginWrite(Register& reg, const WriteStart& start, WriteTicket& ticket);

enum class WriteEnding {
  kVerified,  // written and verified: the capcodes are held
  kCutOff,    // programming started and did not finish verified: the
              // reservation stays on this pager
  kRefused,   // stopped before EWEN: the reservation is released
};

struct WriteFinish {
  WriteEnding ending = WriteEnding::kVerified;
  std::string result;        // the face's words for the outcome ("verified")
  int exit_status = 0;
  std::string serial_after;  // "unknown" when no trusted read tells
  std::optional<Image> before;   // the pager's bytes read before the write
  std::optional<Image> written;  // the bytes programmed
};

RegisterOutcome FinishWrite(Register& reg, const WriteTicket& ticket, const WriteFinish& finish);

// --- other commands -----------------------------------------------------
struct EventRecord {
  std::string command;       // "read", "verify", "check", "F2", ...
  std::string result;
  int exit_status = 0;
  std::string serial_before;
  std::string serial_after;
  std::optional<Image> image;  // what was read, when trusted
};

// One event; a pager seen is added to the pagers (first/last seen,
// capcodes and frequency from `image` when there is one).
RegisterOutcome RecordEvent(Register& reg, const EventRecord& event);

// --- a pager's state ----------------------------------------------------
enum class PagerState {
  kSeen,          // read, never written here
  kVerified,      // the last write verified
  kWriteCutOff,   // the last write did not finish
  kBeingWritten,  // a write began and never told its end (killed)
};
const char* PagerStateText(PagerState state);  // "verified", "write cut off", ...

struct LostCapcode {
  int slot = 0;
  uint32_t capcode = 0;
  std::string taken_by;  // the pager that took it over
  std::time_t at = 0;
};

struct PagerRecord {
  std::string serial;
  std::time_t first_seen = 0, last_seen = 0;
  std::string station;   // where it was last seen
  Capcodes capcodes{};
  bool has_capcodes = false;
  std::string frequency;
  PagerState state = PagerState::kSeen;
  std::time_t state_at = 0;      // when the last write began or ended
  std::string state_station;     // where
  std::vector<LostCapcode> lost;
  std::string holder, unit;  // empty: no holder
  ServiceState service = ServiceState::kNone;
  std::string service_note;
  std::time_t service_at = 0;
  std::string service_station;
};

// The pager of `serial`; kUnknownPager when the register has none.
RegisterOutcome FindPager(Register& reg, const std::string& serial, PagerRecord& out);

}  // namespace t726
