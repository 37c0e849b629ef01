/*
 * Opens a register of pagers in SQLite or PostgreSQL and records writes, other events and lookups
 * in it. A write spans two transactions: BeginWrite checks it, reserves its capcodes and inserts a
 * "running" event, and the ticket it fills is later passed to FinishWrite, which settles
 * reservations, capcodes and pager states by how the write ended. The steps of both return a
 * RegisterOutcome, and the first that is not ok returns before the commit. OpenRegister comes
 * first; when it leaves no database behind, BeginWrite, FinishWrite and RecordEvent answer ok and
 * record nothing. Capcode slots count from 1 in the tables and from 0 in the arrays.
 */
#include "register/register.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "image/layout.h"
#include "platform/quoted_input.h"
#include "image/settings.h"
#include "image/settings_rows.h"
#include "image/settings_table.h"
#include "register/campaign_claims.h"
#include "register/capcode_plan.h"
#include "register/capcode_ranges.h"
#include "register/content_hash.h"
#include "register/database.h"
#include "register/fleet.h"
#include "register/pager_serials.h"
#include "register/pager_swap.h"
#include "register/register_rows.h"
#include "register/schema.h"
#include "register/secrets.h"

namespace t726 {

// Events store the text "unknown" where a serial is missing, so that word counts the same as an
// empty serial and must not be looked up or marked as if it were a pager.
bool Known(const std::string& serial) { return !serial.empty() && serial != "unknown"; }

// These are defaulted here, where database.h is included, so the code that destroys or moves the
// owned database sees the complete type.
Register::Register() = default;
Register::Register(Register&&) noexcept = default;
Register& Register::operator=(Register&&) noexcept = default;
Register::~Register() = default;

namespace {

// A URI as messages may show it: without its passwords.
std::string Shown(const std::string& location) {
  // A plain file path has no scheme and carries no password, so it is shown as it stands.
  if (location.find("://") == std::string::npos) return location;
  // The secrets are collected from the unmasked location, because the already masked text no
  // longer holds them to search for.
  return MaskSecrets(MaskedUri(location), ConnectionSecrets(location));
}

// rfind with position 0 tests the prefix alone. The match is case-sensitive, and OpenRegister
// opens a location with neither prefix as a SQLite file.
bool IsPostgres(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string HostName() {
  // The buffer is zeroed and gethostname is told it is one byte shorter, so a name cut to fit
  // still ends in a null.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}


}  // namespace

std::string EarlierWritesText(const std::string& location, int count) {
  return location + ": a new register beside records of " + std::to_string(count) + " earlier write" +
         (count == 1 ? "" : "s");
}

// The pager named at both ends of the sentence is taken from the first entry, so the whole list
// must be about one pager, as FindRingsElsewhere builds it. An empty list gives an empty text.
std::string RingsElsewhereText(const std::vector<RingsElsewhere>& rings) {
  if (rings.empty()) return {};
  std::string text = "pager " + rings[0].serial + " still rings for ";
  for (size_t k = 0; k < rings.size(); ++k) {
    const RingsElsewhere& r = rings[k];
    // With three entries, k = 1 gets ", " and k = 2 gets " and ", giving "a, b and c".
    if (k > 0) text += k + 1 == rings.size() ? " and " : ", ";
    text += "capcode" + std::to_string(r.slot) + " " + std::to_string(r.capcode) + ", held by pager " + r.holder +
            " since its swap";
  }
  return text + ": write " + rings[0].serial + " before it goes back into service";
}

// The outcome's fields change meaning with the result: `conflict.written_at` is the time of a
// write, of a sighting or of a service mark, and `reason` is sometimes a whole sentence and
// sometimes a name. A new result that needs more than location and reason needs its own case,
// since the default prints just those two.
std::string RegisterOutcomeText(const RegisterOutcome& outcome) {
  switch (outcome.result) {
    case RegisterResult::kOk:
      return outcome.location + ": ok";
    case RegisterResult::kNoFreeCapcode:
      return "no free capcode in " + RangeText(outcome.range) + " (register " + outcome.location + ")";
    case RegisterResult::kCapcodeHeld: {
      const CapcodeConflict& c = outcome.conflict;
      return "capcode" + std::to_string(c.slot) + " " + std::to_string(c.capcode) + " is held by pager " + c.serial +
             ", written " + LocalTime(c.written_at) + " at " + c.station + " (--reassign takes it over)";
    }
    case RegisterResult::kQuarantined: {
      const CapcodeConflict& c = outcome.conflict;
      return "capcode" + std::to_string(c.slot) + " " + std::to_string(c.capcode) + " belonged to pager " + c.serial +
             ", marked " + ServiceStateText(c.state) + " " + LocalTime(c.written_at) + " at " + c.station +
             " (register release " + std::to_string(c.capcode) + " lets it go)";
    }
    case RegisterResult::kPagerLost: {
      const CapcodeConflict& c = outcome.conflict;
      return "pager " + c.serial + " was marked lost on " + LocalTime(c.written_at) + " at " + c.station +
             (c.note.empty() ? "" : " (\"" + c.note + "\")") + "; --found writes it";
    }
    case RegisterResult::kUnknownPager:
      return outcome.location + ": " + outcome.reason;
    case RegisterResult::kSwapRefused:
      return outcome.reason;
    case RegisterResult::kSerialHeld: {
      const SerialHeld& h = outcome.serial_holder;
      return "serial " + h.serial + " is pager " + h.serial + "'s in the register (" + h.state + ", last seen " +
             LocalTime(h.last_seen) + (h.station.empty() ? "" : " at " + h.station) +
             "): give this chip its own with serial_number=NNNNNNNN or serial_number=next:FIRST-LAST "
             "(--clone if it is that pager's chip)";
    }
    // Here `reason` is not a sentence but the campaign's name, put there by ClaimForCampaign.
    case RegisterResult::kClaimedElsewhere:
      return ClaimedElsewhereText(outcome.conflict) + " (campaign " + QuotedText(outcome.reason) +
             "): put it on again once that write has ended";
    case RegisterResult::kNoFreeSerial:
      return "no free serial in " + RangeText(outcome.range, kSerialBounds) + " (register " + outcome.location + ")";
    case RegisterResult::kEarlierWrites:
      return EarlierWritesText(outcome.location, outcome.earlier_writes) +
             ": next: hands out nothing until `t726prog register import` has read them (--fresh-register starts "
             "this register afresh)";
    default:
      return outcome.location + ": " + outcome.reason;
  }
}

// Whole seconds, rounded down: 2500 of 60000 ms shows as "2 of 60 s".
std::string RegisterBusyText(int waited_ms, int limit_ms) {
  return "register busy, waiting (" + std::to_string(waited_ms / 1000) + " of " + std::to_string(limit_ms / 1000) +
         " s)";
}

// An ok outcome does not promise a database. `reg.db` stays unset when the register is disabled,
// and when the default file does not exist and the command may not create it. Results other than
// ok also leave it unset, so a caller never goes on with a half-opened register.
RegisterOutcome OpenRegister(const RegisterOptions& options, Register& reg) {
  // Starting from a fresh Register drops any earlier connection and its settings before the new
  // options are applied.
  reg = Register();
  reg.busy_wait_ms = options.busy_wait_ms;
  reg.busy_progress = options.busy_progress;
  reg.wall_time = options.wall_time;
  reg.station = options.station.empty() ? HostName() : options.station;
  if (options.disabled) return {};
  const bool named = !options.location.empty();
  const std::string location = named ? options.location : options.dir + "/" + kDefaultRegisterFile;
  // The default register is shown by its bare file name although it is opened inside options.dir;
  // a named one is shown with its passwords masked.
  reg.location = named ? Shown(location) : kDefaultRegisterFile;
  RegisterOutcome out;
  out.location = reg.location;
  SqlError error;
  std::unique_ptr<Database> db;
  if (IsPostgres(location)) {
    db = OpenPostgres(location, error, options.read_only);
    if (!db) {
      out.result = RegisterResult::kUnavailable;
      out.reason = "cannot connect (" + error.text + ")";
      return out;
    }
  } else {
    // A register named on the command line is made by any command that
    // reaches a pager; the default one only by those that write a pager. A
    // question never makes one: it would answer from an empty register.
    bool missing = false;
    if (options.read_only) {
      db = OpenSqliteReadOnly(location, error);
      // The read-only opener reports absence through its error text alone, so this comparison has
      // to follow any change to that wording. Otherwise an absent default register would be
      // reported as one that cannot be opened.
      missing = !db && error.text == "no such file";
    } else {
      // A named register with queries_only unset passes true for creation even when options.create
      // is false; a default one passes true just with options.create. The last argument lets the
      // opener report a file it could open for reading alone, where the caller accepts that;
      // RecordEvent then skips recording.
      db = OpenSqlite(location, options.create || (named && !options.queries_only), !options.queries_only, error,
                      &missing, options.read_only_ok ? &reg.read_only : nullptr);
    }
    // This returns ok with no database, which later calls treat as nothing to do. A register the
    // user named, or one that was to be created, falls through to the refusal below instead.
    if (!db && missing && !options.create && !named) return out;  // nothing to record into
    if (!db) {
      out.result = RegisterResult::kUnavailable;
      out.damaged = error.kind == SqlError::kDamaged;
      out.reason = std::string(out.damaged ? "damaged" : "cannot open") + " (" + error.text + ")";
      return out;
    }
  }
  reg.db = std::move(db);
  // A read-only opening must not change the database, so it just reads the schema version, and an
  // older schema is refused further down. The other openings go through EnsureSchema, which may
  // have to wait for another user of the register; the lambda adds the limit to each progress
  // report.
  const SchemaCheck schema = options.read_only ? ReadSchema(*reg.db)
                                               : EnsureSchema(*reg.db, reg.busy_wait_ms, [&reg](int waited) {
                                                   if (reg.busy_progress) reg.busy_progress(waited, reg.busy_wait_ms);
                                                 });
  // Closes the database before reporting, so a refused register cannot be used by mistake. It
  // fills the enclosing `out` and returns a copy, keeping the location set above.
  auto refuse = [&](RegisterResult result, std::string reason) {
    reg.db.reset();
    out.result = result;
    out.reason = std::move(reason);
    return out;
  };
  if (schema.error) {
    // Failure replaces the whole outcome. Its reason is rewritten just for kUnavailable, to read
    // the same as a failed open above; other results keep the text Failure gave them.
    out = Failure(reg, schema.error);
    if (out.result == RegisterResult::kUnavailable)
      out.reason = std::string(out.damaged ? "damaged" : "cannot open") + " (" + schema.error.text + ")";
    reg.db.reset();
    return out;
  }
  if (schema.foreign) return refuse(RegisterResult::kUnavailable, "cannot open (it holds tables, but no register's)");
  if (schema.newer) {
    return refuse(RegisterResult::kNewerSchema, "the register's schema is version " + std::to_string(schema.found) +
                                                    ", newer than this program's " + std::to_string(kSchemaVersion) +
                                                    "; use a newer t726prog");
  }
  // Version 0 means no register schema was found on opening, so the register is new.
  reg.created = schema.found == 0;
  // An empty database, version 0, is refused here as well, since a read-only opening cannot give
  // it a schema.
  if (options.read_only && !schema.foreign && schema.found < kSchemaVersion) {
    return refuse(RegisterResult::kUnavailable,
                  "the register's schema is version " + std::to_string(schema.found) + ", older than this program's " +
                      std::to_string(kSchemaVersion) + "; \"t726prog register check\" brings it forward");
  }
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run("SELECT value FROM register_meta WHERE name = 'earlier_writes'", {}, &rows)) {
    out = Failure(reg, e);
    reg.db.reset();
    return out;
  }
  // With no row the field keeps its default. This copy serves the caller;
  // RefuseBesideEarlierWrites reads the value again inside the write's own transaction.
  if (!rows.empty() && rows[0][0]) reg.earlier_writes = std::atoi(rows[0][0]->c_str());
  rows.clear();
  if (SqlError e = reg.db->run("SELECT value FROM config WHERE name = 'individual'", {}, &rows)) {
    out = Failure(reg, e);
    reg.db.reset();
    return out;
  }
  // The value lists slot digits: "13" makes slots 1 and 3 individual, and other characters, such
  // as commas, are skipped. Without a row the Register's built-in slots stand; a value with no
  // digit from 1 to 6 leaves no individual slot at all.
  if (!rows.empty() && rows[0][0]) {
    reg.individual_slots.clear();
    for (char c : *rows[0][0]) {
      if (c >= '1' && c <= '6') reg.individual_slots.push_back(c - '0');
    }
  }
  return out;
}

RegisterOutcome NoteEarlierWrites(Register& reg, int count) {
  RegisterOutcome out;
  out.location = reg.location;
  if (!reg.open()) return out;
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  // Deleting before inserting keeps at most one row whatever was there. A count of zero or less
  // leaves no row, which reads back as 0 and lets ranges hand out numbers again.
  if (SqlError e = reg.db->run("DELETE FROM register_meta WHERE name = 'earlier_writes'")) return Failure(reg, e);
  if (count > 0)
    if (SqlError e = reg.db->run("INSERT INTO register_meta (name, value) VALUES ('earlier_writes', ?)",
                                 {std::to_string(count)}))
      return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  // The copy in memory follows the commit, so a failed transaction does not leave it ahead of the
  // database.
  reg.earlier_writes = count;
  return out;
}

// The result is indexed from 0, so slot 1 of the tables is element 0. A write's checks and the
// capcodes recorded after it both come through here.
Capcodes ImageCapcodes(const Image& image) {
  Capcodes out{};
  for (int s = 0; s < kCapcodeSlots; ++s) {
    out[size_t(s)] = ReadAddress(image.data, kCapcodeSettings[size_t(s)]->slot);
  }
  return out;
}

std::string ImageFrequency(const Image& image) {
  return SettingText(SettingNamed("frequency_mhz"), image);
}

namespace {

// A refusal or a failure of one step of a write's beginning; ok() goes on.
RegisterOutcome Refused(const Register& reg, RegisterResult result) {
  RegisterOutcome out = Ok(reg);
  out.result = result;
  return out;
}

// Handed out beside writes the register never saw, next: could give a
// pager a capcode or a serial one of those pagers holds.
RegisterOutcome RefuseBesideEarlierWrites(Register& reg, const WriteStart& start) {
  // A write that names its own capcodes and serial is let through: just numbers chosen by the
  // register could collide with pagers it has not heard of.
  if (start.ranges.empty() && !start.serial_range) return Ok(reg);
  std::vector<SqlRow> rows;
  // Read again rather than taken from `reg`, because another station may have imported the records
  // or started afresh since this register was opened.
  if (SqlError e = reg.db->run("SELECT value FROM register_meta WHERE name = 'earlier_writes'", {}, &rows))
    return Failure(reg, e);
  reg.earlier_writes = rows.empty() || !rows[0][0] ? 0 : std::atoi(rows[0][0]->c_str());
  if (reg.earlier_writes == 0) return Ok(reg);
  RegisterOutcome out = Refused(reg, RegisterResult::kEarlierWrites);
  out.earlier_writes = reg.earlier_writes;
  return out;
}

// The serial the chip will answer with: handed out from its range, or the
// one written, refused when another pager holds it.
RegisterOutcome SerialToWrite(Register& reg, const WriteStart& start, std::string& serial) {
  // A serial range overrides the serial written. The result may be empty or "unknown", which later
  // steps treat as a pager without a serial.
  serial = start.serial_written;
  if (start.serial_range) {
    std::optional<std::string> free;
    if (SqlError e = FreeSerial(*reg.db, *start.serial_range, free)) return Failure(reg, e);
    if (!free) {
      RegisterOutcome out = Refused(reg, RegisterResult::kNoFreeSerial);
      out.range = *start.serial_range;
      return out;
    }
    serial = *free;
    return Ok(reg);
  }
  // The holder is looked up just when the chip would take on a different identity. Writing a pager
  // again under the serial it already had passes, and so does a write whose identity the caller
  // asserts.
  if (start.new_identity && !start.identity_asserted && Known(serial) && serial != start.serial_before) {
    // Two chips of one serial are two pagers the register cannot tell apart.
    std::optional<SerialHeld> holder;
    if (SqlError e = SerialHolder(*reg.db, serial, holder)) return Failure(reg, e);
    if (holder) {
      RegisterOutcome out = Refused(reg, RegisterResult::kSerialHeld);
      out.serial_holder = *holder;
      return out;
    }
  }
  return Ok(reg);
}

// The serials the write is marked under: the one it gives first (its
// capcodes are reserved under it), then the one the chip held, each once.
std::vector<std::string> WriteSerials(const std::string& given, const std::string& before) {
  std::vector<std::string> serials;
  for (const std::string* s : {&given, &before}) {
    if (Known(*s) && std::find(serials.begin(), serials.end(), *s) == serials.end()) serials.push_back(*s);
  }
  return serials;
}

// A pager marked lost is written only when the technician says it is
// found.
RegisterOutcome RefuseLostPager(Register& reg, const WriteStart& start, const std::vector<std::string>& serials) {
  if (start.found) return Ok(reg);
  // Both serials are checked, so giving a lost pager a new serial does not get round the mark. The
  // first lost one found is the one reported.
  for (const std::string& serial : serials) {
    std::vector<SqlRow> rows;
    if (SqlError e = reg.db->run("SELECT service_at, service_station, service_note FROM pagers WHERE serial = ? AND "
                                 "service_state = 'lost'",
                                 {serial}, &rows))
      return Failure(reg, e);
    if (rows.empty()) continue;
    RegisterOutcome out = Refused(reg, RegisterResult::kPagerLost);
    out.conflict.serial = serial;
    out.conflict.state = ServiceState::kLost;
    // `written_at` carries the time the pager was marked lost, which is how RegisterOutcomeText
    // prints it for kPagerLost.
    out.conflict.written_at = std::time_t(Number(rows[0][0]));
    out.conflict.station = rows[0][1].value_or("");
    out.conflict.note = rows[0][2].value_or("");
    return out;
  }
  return Ok(reg);
}

// Another station writing this pager to the same campaign keeps it; the
// pager is this station's until the write ends.
RegisterOutcome ClaimForCampaign(Register& reg, const WriteStart& start, const std::vector<std::string>& serials,
                                 std::time_t now) {
  // Campaign id 0 means the write belongs to none. Without a known serial there is nothing to
  // claim the pager by, so the write goes on unclaimed.
  if (start.campaign.id == 0 || serials.empty()) return Ok(reg);
  RegisterOutcome out = ClaimCampaignPager(reg, start.campaign, serials[0], now);
  if (out.result == RegisterResult::kClaimedElsewhere) out.reason = start.campaign.name;
  return out;
}

// The slots of the image that take their capcode from a range.
std::vector<bool> SlotsFromRanges(const WriteStart& start) {
  std::vector<bool> from_range(kCapcodeSlots, false);
  for (const CapcodeRange& r : start.ranges) from_range[size_t(r.slot - 1)] = true;
  return from_range;
}

// Each range's capcode the plan gives the pager, else its lowest free one;
// none the image's other slots hold. Put into `caps` and the ticket.
RegisterOutcome ReserveFromRanges(Register& reg, const WriteStart& start, const std::vector<std::string>& serials,
                                  Capcodes& caps, WriteTicket& ticket) {
  const std::vector<bool> from_range = SlotsFromRanges(start);
  // Capcodes already in use within this image. Slots about to be filled from a range are left out,
  // because their present values are being replaced and should not block a choice.
  std::set<uint32_t> in_image;
  for (int s = 0; s < kCapcodeSlots; ++s) {
    if (!from_range[size_t(s)]) in_image.insert(caps[size_t(s)]);
  }
  for (const CapcodeRange& r : start.ranges) {
    std::vector<uint32_t> got;
    std::optional<uint32_t> planned;
    // The plan is asked first, and a free capcode is searched for just when the plan gives none.
    // Both are handed `in_image`, so neither repeats a capcode of another slot.
    if (SqlError e = PlannedCapcode(reg, serials, r.slot, r.numbers(), in_image, planned)) return Failure(reg, e);
    if (planned)
      got = {*planned};
    else if (SqlError e = FreeCapcodes(*reg.db, r.numbers(), serials, in_image, 1, got, true))
      return Failure(reg, e);
    if (got.empty()) {
      RegisterOutcome out = Refused(reg, RegisterResult::kNoFreeCapcode);
      out.range = r.numbers();
      return out;
    }
    caps[size_t(r.slot - 1)] = got[0];
    // Adding the choice at once keeps later ranges off it. If slots 1 and 2 both draw from 100-101
    // with both free and no plan, slot 1 gets 100 and slot 2 gets 101.
    in_image.insert(got[0]);
    ticket.reserved.push_back({r.slot, got[0]});
  }
  return Ok(reg);
}

// A capcode the write holds for its pager until it ends; `taken_from`, the
// pager it takes it over from (--reassign).
struct Reservation {
  // The slot counts from 1. `taken_from` is empty when nobody loses the capcode.
  int slot;
  uint32_t capcode;
  std::string taken_from;
};

// The quarantine, pager or write that keeps an individual capcode from
// this pager: one row of (serial, written at, written where, seen at, seen
// where), or none.
RegisterOutcome IndividualCapcodeTaker(Register& reg, int slot, uint32_t capcode,
                                       const std::vector<std::string>& serials, std::vector<SqlRow>& rows,
                                       bool& reserved_by_other) {
  Database& db = *reg.db;
  // All three queries below share this list: the capcode first, then the pager's own serials for
  // the NOT IN. Their placeholders must stay in that order.
  std::vector<SqlValue> params = {int64_t(capcode)};
  for (const SqlValue& v : OwnSerialValues(serials)) params.push_back(v);
  // A lost, broken or retired pager's capcode goes to nobody else, not
  // even with --reassign, until it is released.
  if (SqlError e = db.run("SELECT serial, since, station, pager_state FROM quarantined_capcodes WHERE capcode = ? "
                          "AND serial NOT IN " +
                              OwnSerialPlaceholders(),
                          params, &rows))
    return Failure(reg, e);
  // The quarantine is tested before holders and reservations and refuses outright, so the caller's
  // handling of --reassign is never reached for such a capcode.
  if (!rows.empty()) {
    RegisterOutcome out = Refused(reg, RegisterResult::kQuarantined);
    out.conflict = {slot, capcode, rows[0][0].value_or(""), std::time_t(Number(rows[0][1])), rows[0][2].value_or(""),
                    ServiceState::kNone, {}};
    ParseServiceState(rows[0][3].value_or(""), out.conflict.state);
    return out;
  }
  // Another pager counts as a holder just when it has the capcode in an individual slot. The same
  // number in one of its shared slots is no conflict, as group capcodes are meant to repeat.
  if (SqlError e = db.run("SELECT c.serial, p.state_at, p.state_station, p.last_seen, p.station FROM capcodes c"
                          " JOIN pagers p ON p.serial = c.serial WHERE c.capcode = ? AND c.slot IN " +
                              SlotList(reg.individual_slots) + " AND c.serial NOT IN " + OwnSerialPlaceholders() +
                              " ORDER BY c.serial LIMIT 1",
                          params, &rows))
    return Failure(reg, e);
  reserved_by_other = false;
  if (rows.empty()) {
    // The same five columns as a pager's row, so one conflict reads both:
    // a reservation was made, and its pager last seen, at one time and place.
    if (SqlError e = db.run("SELECT serial, at, station, at, station FROM reservations WHERE capcode = ? AND "
                            "serial NOT IN " +
                                OwnSerialPlaceholders(),
                            params, &rows))
      return Failure(reg, e);
    reserved_by_other = !rows.empty();
  }
  return Ok(reg);
}

// Individual capcodes: no other pager may hold one, nor a write under way
// for another pager have it reserved; with --reassign the write takes it
// over. What the write reserves: the ranges' capcodes and the individual
// ones.
RegisterOutcome CheckIndividualCapcodes(Register& reg, const WriteStart& start, const std::vector<std::string>& serials,
                                        const Capcodes& caps, const WriteTicket& ticket,
                                        std::vector<Reservation>& reserve) {
  // `reserve` ends up with one entry for each range slot and one for each individual slot outside
  // the ranges. A slot that is neither is not reserved, so several pagers can be given its capcode
  // at once.
  const std::vector<bool> from_range = SlotsFromRanges(start);
  for (const ReservedCapcode& r : ticket.reserved) reserve.push_back({r.slot, r.capcode, {}});
  for (int slot : reg.individual_slots) {
    const uint32_t capcode = caps[size_t(slot - 1)];
    std::vector<SqlRow> rows;
    bool reserved_by_other = false;
    if (RegisterOutcome out = IndividualCapcodeTaker(reg, slot, capcode, serials, rows, reserved_by_other);
        !out.ok())
      return out;
    std::string taken_from;
    if (!rows.empty()) {
      const SqlRow& r = rows[0];
      // Column 1 is when the holder's state was last set. If that is zero, the message falls back
      // to when and where it was last seen, columns 3 and 4.
      const bool written = Number(r[1]) != 0;
      if (!start.reassign) {
        RegisterOutcome out = Refused(reg, RegisterResult::kCapcodeHeld);
        out.conflict = {slot, capcode, r[0].value_or(""), std::time_t(Number(written ? r[1] : r[3])),
                        (written ? r[2] : r[4]).value_or(""), ServiceState::kNone, {}};
        return out;
      }
      taken_from = r[0].value_or("");
      // Another pager's reservation has to go before MarkBeingWritten inserts this one: on a
      // conflict that insert keeps the old row's serial, which would leave the capcode reserved
      // for the other pager.
      if (reserved_by_other)
        if (SqlError e = reg.db->run("DELETE FROM reservations WHERE capcode = ?", {int64_t(capcode)}))
          return Failure(reg, e);
    }
    // A range slot already has its entry from the loop at the top, so the previous holder is
    // filled in there instead of adding a second entry for the same slot.
    if (!from_range[size_t(slot - 1)]) reserve.push_back({slot, capcode, taken_from});
    else
      for (Reservation& r : reserve)
        if (r.slot == slot) r.taken_from = taken_from;
  }
  return Ok(reg);
}

// The write's "running" event, its reservations under the serial it gives,
// and its pagers marked "being written" (their state kept to come back to).
// A write of these serials that never told its end is over now.
RegisterOutcome MarkBeingWritten(Register& reg, const WriteStart& start, const std::vector<std::string>& serials,
                                 const std::string& serial_given, const std::vector<Reservation>& reserve,
                                 std::time_t now, int64_t& event) {
  Database& db = *reg.db;
  // This runs before the new event is inserted; afterwards it would match that event too and mark
  // the write now starting as cut off.
  for (const std::string& serial : serials) {
    if (SqlError e = db.run("UPDATE events SET write_state = 'cut off' WHERE write_state = 'running' AND "
                            "(serial_before = ? OR serial_after = ?)",
                            {serial, serial}))
      return Failure(reg, e);
  }
  std::vector<SqlRow> rows;
  // The event is inserted first because the reservations and pager rows below point to its id. Its
  // result and exit status are placeholders until RecordWriteEnding replaces them.
  if (SqlError e = db.run("INSERT INTO events (at, station, command, result, exit_status, serial_before, "
                          "serial_after, write_state) VALUES (?, ?, ?, ?, 0, ?, ?, 'running') "
                          "RETURNING id",
                          {int64_t(now), reg.station, start.command, PagerStateText(PagerState::kBeingWritten),
                           Known(start.serial_before) ? start.serial_before : "unknown",
                           Known(serial_given) ? serial_given : "unknown"},
                          &rows))
    return Failure(reg, e);
  event = rows.empty() ? 0 : Number(rows[0][0]);
  if (!serials.empty()) {
    // The capcode is the key, so a capcode this pager still has reserved from an earlier write
    // meets the conflict clause. COALESCE then keeps a recorded previous holder when the new
    // reservation names none. A write without a known serial reserves nothing, having no pager to
    // reserve for.
    for (const Reservation& r : reserve) {
      if (SqlError e = db.run("INSERT INTO reservations (capcode, slot, serial, event, station, at, taken_from) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (capcode) DO UPDATE SET slot = "
                              "excluded.slot, taken_from = COALESCE(excluded.taken_from, reservations.taken_from)",
                              {int64_t(r.capcode), int64_t(r.slot), serials[0], event, reg.station, int64_t(now),
                               OrNull(r.taken_from)}))
        return Failure(reg, e);
    }
  }
  for (const std::string& serial : serials) {
    if (SqlError e = TouchPager(reg, serial, event, now)) return Failure(reg, e);
    // The right-hand sides of an SQL UPDATE see the row as it was, so prior_state receives the old
    // state although `state` is set in the same statement. RestorePriorState needs that copy if
    // the write is refused.
    if (SqlError e = db.run("UPDATE pagers SET prior_state = state, prior_state_at = state_at, prior_state_station "
                            "= state_station, state = ?, state_at = ?, state_station = ?, "
                            "write_event = ? WHERE serial = ?",
                            {PagerStateText(PagerState::kBeingWritten), int64_t(now), reg.station, event, serial}))
      return Failure(reg, e);
  }
  return Ok(reg);
}

}  // namespace

// The ticket is meant for use just after an ok outcome. A refusal may leave a serial or reserved
// capcodes in it that were never committed, but its event id is not set, so FinishWrite finds
// nothing to end. The caller programs the chip after this returns, with no transaction held open
// here meanwhile.
RegisterOutcome BeginWrite(Register& reg, const WriteStart& start, WriteTicket& ticket) {
  ticket = {};
  if (!reg.open()) return Ok(reg);
  const std::time_t now = reg.now();
  // One transaction covers the checks and the reservations that rest on them, so they take effect
  // together or not at all.
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  if (RegisterOutcome out = RefuseBesideEarlierWrites(reg, start); !out.ok()) return out;
  // RefuseSwap returns true when the swap may not go on, with the refusal already placed in `out`.
  if (RegisterOutcome out; !start.swap_from.empty() && RefuseSwap(reg, start, out)) return out;
  std::string serial_given;
  if (RegisterOutcome out = SerialToWrite(reg, start, serial_given); !out.ok()) return out;
  if (start.serial_range) ticket.serial = serial_given;
  const std::vector<std::string> serials = WriteSerials(serial_given, start.serial_before);
  if (RegisterOutcome out = RefuseLostPager(reg, start, serials); !out.ok()) return out;
  if (RegisterOutcome out = ClaimForCampaign(reg, start, serials, now); !out.ok()) return out;
  // A swap's capcodes are the old pager's: they are not another's to refuse.
  std::vector<std::string> not_others = serials;
  // The widened list is used just for the conflict check. Reservations and state marks still go to
  // `serials`, so the old pager is not marked as being written.
  if (!start.swap_from.empty()) not_others.push_back(start.swap_from);
  Capcodes caps = ImageCapcodes(start.image);
  if (RegisterOutcome out = ReserveFromRanges(reg, start, serials, caps, ticket); !out.ok()) return out;
  std::vector<Reservation> reserve;
  if (RegisterOutcome out = CheckIndividualCapcodes(reg, start, not_others, caps, ticket, reserve); !out.ok()) return out;
  int64_t event = 0;
  if (RegisterOutcome out = MarkBeingWritten(reg, start, serials, serial_given, reserve, now, event); !out.ok())
    return out;
  if (SqlError e = tx.commit()) return Failure(reg, e);
  // The event id is copied after the commit, since it is what tells FinishWrite that a recorded
  // write exists.
  ticket.event_id = event;
  ticket.serials = serials;
  ticket.capcodes = caps;
  ticket.identity_change = start.identity_change;
  ticket.serial_before = Known(start.serial_before) ? start.serial_before : "unknown";
  ticket.campaign = start.campaign;
  // Must be the serial ClaimForCampaign used, or FinishWrite would give back a claim that was
  // never made and leave the real one standing.
  if (start.campaign.id != 0 && !serials.empty()) ticket.claimed = serials[0];
  ticket.swap_from = start.swap_from;
  ticket.swap_old_state = start.swap_old_state;
  return Ok(reg);
}

namespace {

// The write's event says how it ended, with the images before and after.
RegisterOutcome RecordWriteEnding(Register& reg, const WriteTicket& ticket, const WriteFinish& finish) {
  Database& db = *reg.db;
  std::string before, written;
  // Images are stored first because the event refers to them by the key StoreImage returns. An
  // image not supplied leaves the key empty, to be bound through OrNull.
  if (finish.before)
    if (SqlError e = StoreImage(db, *finish.before, before)) return Failure(reg, e);
  if (finish.written)
    if (SqlError e = StoreImage(db, *finish.written, written)) return Failure(reg, e);
  const char* state = finish.ending == WriteEnding::kVerified ? "verified"
                      : finish.ending == WriteEnding::kCutOff ? "cut off"
                                                              : "refused";
  std::vector<SqlValue> params = {finish.result, int64_t(finish.exit_status)};
  std::string sql = "UPDATE events SET result = ?, exit_status = ?, image_before = ?, image_after = ?, write_state = ?";
  params.push_back(OrNull(before));
  params.push_back(OrNull(written));
  params.push_back(SqlValue(state));
  // The optional serial is appended to the SQL and to the parameters together, ahead of the event
  // id, so the placeholders still match in order. Left empty, it keeps the serial recorded at the
  // beginning.
  if (!finish.serial_after.empty()) {
    sql += ", serial_after = ?";
    params.push_back(finish.serial_after);
  }
  params.push_back(ticket.event_id);
  if (SqlError e = db.run(sql + " WHERE id = ?", params)) return Failure(reg, e);
  return Ok(reg);
}

// Capcodes taken over with --reassign once programming began: the pager may
// hold them now, so the pagers they came from have lost them.
RegisterOutcome HandOverReassigned(Register& reg, const WriteTicket& ticket, std::time_t now) {
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  // The previous holders are found through the reservations, so this has to run before EndVerified
  // deletes them.
  if (SqlError e = db.run("SELECT capcode, slot, taken_from, serial FROM reservations WHERE event = ? AND "
                          "taken_from IS NOT NULL",
                          {ticket.event_id}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    const std::string from = r[2].value_or("");
    if (SqlError e = db.run("DELETE FROM capcodes WHERE serial = ? AND capcode = ?", {from, Number(r[0])}))
      return Failure(reg, e);
    // The loss is recorded so that a lookup of the old pager can say who took its capcode. The NOT
    // EXISTS guard keeps one row for each pager, capcode and taker, however often the takeover is
    // repeated.
    if (SqlError e = db.run("INSERT INTO lost_capcodes (serial, slot, capcode, taken_by, at) SELECT ?, ?, ?, ?, ? "
                            "WHERE NOT EXISTS (SELECT 1 FROM lost_capcodes WHERE serial = ? AND capcode = ? AND "
                            "taken_by = ?)",
                            {from, Number(r[1]), Number(r[0]), r[3].value_or(""), int64_t(now), from, Number(r[0]),
                             r[3].value_or("")}))
      return Failure(reg, e);
    // After a cut-off write the reservation stays in place. Clearing the previous holder marks
    // this takeover as done, so it is not applied a second time.
    if (SqlError e = db.run("UPDATE reservations SET taken_from = NULL WHERE capcode = ?", {Number(r[0])}))
      return Failure(reg, e);
  }
  return Ok(reg);
}

// The serial a verified pager answers with now: the one it was read back
// with, else the one the write was marked under; empty for none.
std::string VerifiedOwner(const WriteTicket& ticket, const WriteFinish& finish) {
  if (Known(finish.serial_after)) return finish.serial_after;
  return ticket.serials.empty() ? std::string() : ticket.serials[0];
}

// The write's reservations are over; a serial the pager no longer answers
// with holds nothing and goes back to where it stood.
RegisterOutcome LetGoOtherSerials(Register& reg, const WriteTicket& ticket, const std::string& owner) {
  Database& db = *reg.db;
  // A pager without a known serial reserved nothing and has no row to restore.
  if (ticket.serials.empty()) return Ok(reg);
  // Deleted by serial, not by event, so reservations left by an earlier cut-off write of the same
  // pager go as well.
  if (SqlError e = db.run("DELETE FROM reservations WHERE serial IN " + OwnSerialPlaceholders(),
                          OwnSerialValues(ticket.serials)))
    return Failure(reg, e);
  for (const std::string& serial : ticket.serials) {
    // If a write turned "A" into "B" and the chip answers as "B", "A" loses its capcodes here and
    // returns to its earlier state, while "B" is left for HoldWhatWasWritten to fill.
    if (serial == owner) continue;
    if (SqlError e = db.run("DELETE FROM capcodes WHERE serial = ?", {serial})) return Failure(reg, e);
    if (SqlError e = RestorePriorState(db, serial)) return Failure(reg, e);
  }
  return Ok(reg);
}

// The verified pager holds what was written: its capcodes, frequency and
// state, and, when the serial changed on this chip, an event saying how.
RegisterOutcome HoldWhatWasWritten(Register& reg, const WriteTicket& ticket, const WriteFinish& finish,
                                   const std::string& owner, std::time_t now) {
  Database& db = *reg.db;
  // The change of identity gets an event of its own beside the write's, so the link between the
  // old and new serial can be found without reading the write's result.
  if (!ticket.identity_change.empty()) {
    if (SqlError e = db.run("INSERT INTO events (at, station, command, result, exit_status, serial_before, "
                            "serial_after) VALUES (?, ?, 'identity', ?, 0, ?, ?)",
                            {int64_t(now), reg.station, ticket.identity_change, ticket.serial_before, owner}))
      return Failure(reg, e);
  }
  if (SqlError e = TouchPager(reg, owner, ticket.event_id, now)) return Failure(reg, e);
  // The image actually written is preferred; the capcodes planned in BeginWrite stand in when the
  // caller supplies none.
  const Capcodes caps = finish.written ? ImageCapcodes(*finish.written) : ticket.capcodes;
  if (SqlError e = SetCapcodes(db, owner, caps)) return Failure(reg, e);
  // Clearing prior_state drops the copy kept since BeginWrite: after a verified write there is no
  // earlier state to go back to.
  if (SqlError e = db.run("UPDATE pagers SET state = ?, state_at = ?, state_station = ?, write_event "
                          "= ?, frequency = ?, prior_state = NULL WHERE serial = ?",
                          {PagerStateText(PagerState::kVerified), int64_t(now), reg.station, ticket.event_id,
                           finish.written ? ImageFrequency(*finish.written) : std::string(), owner}))
    return Failure(reg, e);
  return Ok(reg);
}

// Written and verified, a pager is in service (a lost one found again too,
// its capcodes its own once more); a spare, broken or retired one keeps the
// state it was given.
RegisterOutcome PutInService(Register& reg, const std::string& owner, std::time_t now) {
  Database& db = *reg.db;
  std::vector<SqlRow> lost;
  // Asked before the UPDATE below, which replaces "lost" and would hide that the pager had been.
  // The quarantine is lifted for a lost pager alone, so a broken or retired one's capcodes stay
  // withheld.
  if (SqlError e = db.run("SELECT 1 FROM pagers WHERE serial = ? AND service_state = 'lost'", {owner}, &lost))
    return Failure(reg, e);
  if (!lost.empty())
    if (SqlError e = db.run("DELETE FROM quarantined_capcodes WHERE serial = ?", {owner})) return Failure(reg, e);
  if (SqlError e = db.run("UPDATE pagers SET service_state = 'in-service', service_at = ?, service_station = ?, "
                          "service_note = CASE WHEN service_state = 'lost' THEN 'found' ELSE service_note END "
                          "WHERE serial = ? AND (service_state IS NULL OR service_state = 'lost')",
                          {int64_t(now), reg.station, owner}))
    return Failure(reg, e);
  return Ok(reg);
}

// The order counts: reservations and the old serial's capcodes are cleared before the owner's are
// set, and the pager is in service before a swap is handed over. Without any known serial the
// write's event is the sole record.
RegisterOutcome EndVerified(Register& reg, const WriteTicket& ticket, const WriteFinish& finish, std::time_t now) {
  const std::string owner = VerifiedOwner(ticket, finish);
  if (RegisterOutcome out = LetGoOtherSerials(reg, ticket, owner); !out.ok()) return out;
  if (owner.empty()) return Ok(reg);
  if (RegisterOutcome out = HoldWhatWasWritten(reg, ticket, finish, owner, now); !out.ok()) return out;
  RegisterOutcome out = PutInService(reg, owner, now);
  // HandOver writes into `out.handed_over`, which is why this outcome, not a fresh Ok, is passed
  // on through FinishWrite to the caller.
  if (out.ok() && !ticket.swap_from.empty())
    if (SqlError e = HandOver(reg, ticket, owner, out.handed_over)) return Failure(reg, e);
  // After a swap's hand-over, so the old pager's holder comes first.
  if (out.ok())
    if (SqlError e = HolderFromPlan(reg, owner)) return Failure(reg, e);
  return out;
}

// Programming began and did not finish verified: the reservations stay on
// the pager, marked "write cut off".
RegisterOutcome EndCutOff(Register& reg, const WriteTicket& ticket, std::time_t now) {
  // Both serials are marked, since an interrupted write leaves open which one the chip will answer
  // with. The reservations stay because it may already ring for the new capcodes, and prior_state
  // is cleared because the old contents can no longer be relied on.
  for (const std::string& serial : ticket.serials) {
    if (SqlError e = reg.db->run("UPDATE pagers SET state = ?, state_at = ?, state_station = ?, "
                                 "prior_state = NULL WHERE serial = ?",
                                 {PagerStateText(PagerState::kWriteCutOff), int64_t(now), reg.station, serial}))
      return Failure(reg, e);
  }
  return Ok(reg);
}

// Stopped before EWEN: nothing was written, the reservations go and the
// pagers stand where they stood.
RegisterOutcome EndRefused(Register& reg, const WriteTicket& ticket) {
  // Deleted by event, unlike after a verified write: reservations an earlier cut-off write left on
  // this pager still describe what the chip may hold.
  if (SqlError e = reg.db->run("DELETE FROM reservations WHERE event = ?", {ticket.event_id})) return Failure(reg, e);
  for (const std::string& serial : ticket.serials) {
    if (SqlError e = RestorePriorState(*reg.db, serial)) return Failure(reg, e);
  }
  return Ok(reg);
}

// The individual capcodes of `caps` that a swap of `serial` handed to the
// pager that holds them now, marked in `left` by slot (0-based). The pager
// read still rings for them: recorded as lost to that pager, as a capcode
// taken over is, so `who` shows both.
SqlError FindRingsElsewhere(Register& reg, const std::string& serial, const Capcodes& caps, std::vector<bool>& left,
                            std::vector<RingsElsewhere>& out, std::time_t now) {
  left.assign(kCapcodeSlots, false);
  for (int slot : reg.individual_slots) {
    const uint32_t capcode = caps[size_t(slot - 1)];
    std::vector<SqlRow> rows;
    // A capcode counts as ringing elsewhere just when its present holder received a hand-over from
    // this very pager. If "A" was swapped for "B" and slot 1 of "A" still reads 100, now held by
    // "B", left[0] becomes true and {A, 1, 100, B} is reported. Any other shared holding is passed
    // over.
    if (SqlError e = reg.db->run("SELECT c.serial FROM capcodes c WHERE c.capcode = ? AND c.slot IN " +
                                     SlotList(reg.individual_slots) +
                                     " AND c.serial <> ? AND EXISTS (SELECT 1 FROM events h WHERE h.command = "
                                     "'hand-over' AND h.serial_before = ? AND h.serial_after = c.serial) ORDER BY "
                                     "c.serial LIMIT 1",
                                 {int64_t(capcode), serial, serial}, &rows))
      return e;
    if (rows.empty()) continue;
    const std::string holder = rows[0][0].value_or("");
    left[size_t(slot - 1)] = true;
    out.push_back({serial, slot, capcode, holder});
    if (SqlError e = reg.db->run("INSERT INTO lost_capcodes (serial, slot, capcode, taken_by, at) SELECT ?, ?, ?, ?, ? "
                                 "WHERE NOT EXISTS (SELECT 1 FROM lost_capcodes WHERE serial = ? AND capcode = ? AND "
                                 "taken_by = ?)",
                                 {serial, int64_t(slot), int64_t(capcode), holder, int64_t(now), serial,
                                  int64_t(capcode), holder}))
      return e;
  }
  return {};
}

}  // namespace

RegisterOutcome FinishWrite(Register& reg, const WriteTicket& ticket, const WriteFinish& finish) {
  // Event id 0 means BeginWrite recorded nothing, for instance because there was no register then,
  // so there is nothing to settle.
  if (!reg.open() || ticket.event_id == 0) return Ok(reg);
  const std::time_t now = reg.now();
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  if (RegisterOutcome out = RecordWriteEnding(reg, ticket, finish); !out.ok()) return out;
  // Takeovers count once programming has begun, verified or not. A refused write never touched the
  // chip, so the previous holders keep their capcodes. This comes before the switch because a
  // verified ending deletes the reservations it reads.
  if (finish.ending != WriteEnding::kRefused)
    if (RegisterOutcome out = HandOverReassigned(reg, ticket, now); !out.ok()) return out;
  RegisterOutcome ended;
  switch (finish.ending) {
    case WriteEnding::kVerified: ended = EndVerified(reg, ticket, finish, now); break;
    case WriteEnding::kCutOff: ended = EndCutOff(reg, ticket, now); break;
    case WriteEnding::kRefused: ended = EndRefused(reg, ticket); break;
  }
  if (!ended.ok()) return ended;
  // The campaign's claim is given back on every ending: done once verified.
  if (!ticket.claimed.empty())
    if (SqlError e = EndCampaignClaim(reg, ticket.campaign, ticket.claimed, finish.ending == WriteEnding::kVerified,
                                      finish.result, ticket.event_id, now))
      return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  // `ended` is returned rather than a fresh outcome, as it may carry what a swap handed over.
  return ended;
}

// Records anything other than a write: one event, the pager's sighting and, given an image, the
// capcodes and frequency read from it. Without an open, writable register it answers ok and
// records nothing, so a command that merely reads a pager does not fail for that.
RegisterOutcome RecordEvent(Register& reg, const EventRecord& event) {
  RegisterOutcome out;
  out.location = reg.location;
  if (!reg.open() || reg.read_only) return out;
  Database& db = *reg.db;
  const std::time_t now = reg.now();
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  std::string hash;
  if (event.image)
    if (SqlError e = StoreImage(db, *event.image, hash)) return Failure(reg, e);
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("INSERT INTO events (at, station, command, result, exit_status, serial_before, "
                          "serial_after, image_after) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                          {int64_t(now), reg.station, event.command, event.result, int64_t(event.exit_status),
                           Known(event.serial_before) ? event.serial_before : "unknown",
                           Known(event.serial_after) ? event.serial_after : "unknown", OrNull(hash)},
                          &rows)) {
    return Failure(reg, e);
  }
  const int64_t id = rows.empty() ? 0 : Number(rows[0][0]);
  // The serial after the command wins, as that is what the pager answers with now. With neither
  // known, the event and its image are still kept but no pager row is touched.
  const std::string serial = Known(event.serial_after)    ? event.serial_after
                             : Known(event.serial_before) ? event.serial_before
                                                          : std::string();
  if (!serial.empty()) {
    if (SqlError e = TouchPager(reg, serial, id, now)) return Failure(reg, e);
    if (event.image) {
      // A trusted read is what the pager holds on the air, but what its
      // swap handed to another pager stays that pager's: the read says so
      // and takes nothing back.
      const Capcodes caps = ImageCapcodes(*event.image);
      std::vector<bool> left;
      if (SqlError e = FindRingsElsewhere(reg, serial, caps, left, out.rings_elsewhere, now)) return Failure(reg, e);
      // `left` comes from FindRingsElsewhere, which must run first: it marks the slots whose
      // capcodes now belong to the swap's other pager, so that they are not recorded for this one
      // again.
      if (SqlError e = SetCapcodes(db, serial, caps, left)) return Failure(reg, e);
      if (SqlError e = db.run("UPDATE pagers SET frequency = ? WHERE serial = ?", {ImageFrequency(*event.image), serial}))
        return Failure(reg, e);
    }
  }
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return out;
}

// These texts are stored in the pagers table and read back by PagerStateFromText, so changing one
// would make existing rows read as "seen". They are separate from an event's write_state, where
// the similar text is "cut off".
const char* PagerStateText(PagerState state) {
  switch (state) {
    case PagerState::kSeen: return "seen";
    case PagerState::kVerified: return "verified";
    case PagerState::kWriteCutOff: return "write cut off";
    case PagerState::kBeingWritten: return "being written";
  }
  return "";
}

// Text that matches none of the three states, an empty one included, reads as kSeen, the state
// that claims least; that is why kSeen itself is not in the loop.
PagerState PagerStateFromText(const std::string& text) {
  for (PagerState s : {PagerState::kVerified, PagerState::kWriteCutOff, PagerState::kBeingWritten}) {
    if (text == PagerStateText(s)) return s;
  }
  return PagerState::kSeen;
}

RegisterOutcome FindPager(Register& reg, const std::string& serial, PagerRecord& record) {
  RegisterOutcome out;
  out.location = reg.location;
  record = {};
  // Unlike the recording functions, a lookup without a register is not ok: the caller asked a
  // question that cannot be answered.
  if (!reg.open()) {
    out.result = RegisterResult::kUnknownPager;
    out.reason = "no register";
    return out;
  }
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  // The LEFT JOIN keeps a pager that has no holder; a plain join would report it as not in the
  // register.
  if (SqlError e = db.run(std::string("SELECT ") + kPagerColumns +
                              " FROM pagers p LEFT JOIN holders h ON h.serial = p.serial WHERE p.serial = ?",
                          {serial}, &rows))
    return Failure(reg, e);
  if (rows.empty()) {
    out.result = RegisterResult::kUnknownPager;
    out.reason = "no pager " + serial + " in the register";
    return out;
  }
  PagerRecordFromRow(rows[0], record);
  rows.clear();
  if (SqlError e = db.run("SELECT slot, capcode FROM capcodes WHERE serial = ? ORDER BY slot", {serial}, &rows))
    return Failure(reg, e);
  for (const SqlRow& c : rows) {
    const int64_t slot = Number(c[0]);
    // The slot becomes an array index, so a row outside 1 to kCapcodeSlots is skipped.
    // `has_capcodes` stays false when no usable row was found, which tells a pager with no known
    // capcodes from one whose capcodes are zero.
    if (slot >= 1 && slot <= kCapcodeSlots) {
      record.capcodes[size_t(slot - 1)] = uint32_t(Number(c[1]));
      record.has_capcodes = true;
    }
  }
  rows.clear();
  // Ordered by time, so the list runs from the oldest loss to the latest.
  if (SqlError e = db.run("SELECT slot, capcode, taken_by, at FROM lost_capcodes WHERE serial = ? ORDER BY at",
                          {serial}, &rows))
    return Failure(reg, e);
  for (const SqlRow& l : rows) {
    record.lost.push_back({int(Number(l[0])), uint32_t(Number(l[1])), l[2].value_or(""), std::time_t(Number(l[3]))});
  }
  return out;
}

}  // namespace t726
