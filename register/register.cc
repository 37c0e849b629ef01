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
#include "register/capcode_ranges.h"
#include "register/content_hash.h"
#include "register/database.h"
#include "register/fleet.h"
#include "register/pager_serials.h"
#include "register/register_rows.h"
#include "register/schema.h"
#include "register/secrets.h"

namespace t726 {

bool Known(const std::string& serial) { return !serial.empty() && serial != "unknown"; }

Register::Register() = default;
Register::Register(Register&&) noexcept = default;
Register& Register::operator=(Register&&) noexcept = default;
Register::~Register() = default;

namespace {

// A URI as messages may show it: without its passwords.
std::string Shown(const std::string& location) {
  if (location.find("://") == std::string::npos) return location;
  return MaskSecrets(MaskedUri(location), ConnectionSecrets(location));
}

bool IsPostgres(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}


}  // namespace

std::string EarlierWritesText(const std::string& location, int count) {
  return location + ": a new register beside records of " + std::to_string(count) + " earlier write" +
         (count == 1 ? "" : "s");
}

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
    case RegisterResult::kSerialHeld: {
      const SerialHeld& h = outcome.serial_holder;
      return "serial " + h.serial + " is pager " + h.serial + "'s in the register (" + h.state + ", last seen " +
             LocalTime(h.last_seen) + (h.station.empty() ? "" : " at " + h.station) +
             "): give this chip its own with serial_number=NNNNNNNN or serial_number=next:FIRST-LAST "
             "(--clone if it is that pager's chip)";
    }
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

std::string RegisterBusyText(int waited_ms, int limit_ms) {
  return "register busy, waiting (" + std::to_string(waited_ms / 1000) + " of " + std::to_string(limit_ms / 1000) +
         " s)";
}

RegisterOutcome OpenRegister(const RegisterOptions& options, Register& reg) {
  reg = Register();
  reg.busy_wait_ms = options.busy_wait_ms;
  reg.busy_progress = options.busy_progress;
  reg.wall_time = options.wall_time;
  reg.station = options.station.empty() ? HostName() : options.station;
  if (options.disabled) return {};
  const bool named = !options.location.empty();
  const std::string location = named ? options.location : options.dir + "/" + kDefaultRegisterFile;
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
      missing = !db && error.text == "no such file";
    } else {
      db = OpenSqlite(location, options.create || (named && !options.queries_only), !options.queries_only, error,
                      &missing, options.read_only_ok ? &reg.read_only : nullptr);
    }
    if (!db && missing && !options.create && !named) return out;  // nothing to record into
    if (!db) {
      out.result = RegisterResult::kUnavailable;
      out.damaged = error.kind == SqlError::kDamaged;
      out.reason = std::string(out.damaged ? "damaged" : "cannot open") + " (" + error.text + ")";
      return out;
    }
  }
  reg.db = std::move(db);
  const SchemaCheck schema = options.read_only ? ReadSchema(*reg.db)
                                               : EnsureSchema(*reg.db, reg.busy_wait_ms, [&reg](int waited) {
                                                   if (reg.busy_progress) reg.busy_progress(waited, reg.busy_wait_ms);
                                                 });
  auto refuse = [&](RegisterResult result, std::string reason) {
    reg.db.reset();
    out.result = result;
    out.reason = std::move(reason);
    return out;
  };
  if (schema.error) {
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
  reg.created = schema.found == 0;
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
  if (!rows.empty() && rows[0][0]) reg.earlier_writes = std::atoi(rows[0][0]->c_str());
  rows.clear();
  if (SqlError e = reg.db->run("SELECT value FROM config WHERE name = 'individual'", {}, &rows)) {
    out = Failure(reg, e);
    reg.db.reset();
    return out;
  }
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
  if (SqlError e = reg.db->run("DELETE FROM register_meta WHERE name = 'earlier_writes'")) return Failure(reg, e);
  if (count > 0)
    if (SqlError e = reg.db->run("INSERT INTO register_meta (name, value) VALUES ('earlier_writes', ?)",
                                 {std::to_string(count)}))
      return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  reg.earlier_writes = count;
  return out;
}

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

RegisterOutcome BeginWrite(Register& reg, const WriteStart& start, WriteTicket& ticket) {
  ticket = {};
  RegisterOutcome out;
  out.location = reg.location;
  if (!reg.open()) return out;
  const std::time_t now = reg.now();
  Database& db = *reg.db;

  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());

  // Handed out beside writes the register never saw, next: could give a
  // pager a capcode or a serial one of those pagers holds.
  if (!start.ranges.empty() || start.serial_range) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run("SELECT value FROM register_meta WHERE name = 'earlier_writes'", {}, &rows))
      return Failure(reg, e);
    reg.earlier_writes = rows.empty() || !rows[0][0] ? 0 : std::atoi(rows[0][0]->c_str());
    if (reg.earlier_writes > 0) {
      out.result = RegisterResult::kEarlierWrites;
      out.earlier_writes = reg.earlier_writes;
      return out;
    }
  }

  // The serial first: the capcodes are reserved under it.
  std::string serial_given = start.serial_written;
  if (start.serial_range) {
    std::optional<std::string> free;
    if (SqlError e = FreeSerial(db, *start.serial_range, free)) return Failure(reg, e);
    if (!free) {
      out.result = RegisterResult::kNoFreeSerial;
      out.range = *start.serial_range;
      return out;
    }
    serial_given = *free;
    ticket.serial = serial_given;
  } else if (start.new_identity && !start.identity_asserted && Known(serial_given) && serial_given != start.serial_before) {
    // Two chips of one serial are two pagers the register cannot tell apart.
    std::optional<SerialHeld> holder;
    if (SqlError e = SerialHolder(db, serial_given, holder)) return Failure(reg, e);
    if (holder) {
      out.result = RegisterResult::kSerialHeld;
      out.serial_holder = *holder;
      return out;
    }
  }
  std::vector<std::string> mine;
  for (const std::string* s : {static_cast<const std::string*>(&serial_given), &start.serial_before}) {
    if (Known(*s) && std::find(mine.begin(), mine.end(), *s) == mine.end()) mine.push_back(*s);
  }
  const std::string owner = mine.empty() ? std::string() : mine[0];

  // A pager marked lost is written only when the technician says it is
  // found.
  if (!start.found) {
    for (const std::string& serial : mine) {
      std::vector<SqlRow> rows;
      if (SqlError e = db.run("SELECT service_at, service_station, service_note FROM pagers WHERE serial = ? AND "
                              "service_state = 'lost'",
                              {serial}, &rows))
        return Failure(reg, e);
      if (rows.empty()) continue;
      out.result = RegisterResult::kPagerLost;
      out.conflict.serial = serial;
      out.conflict.state = ServiceState::kLost;
      out.conflict.written_at = std::time_t(Number(rows[0][0]));
      out.conflict.station = rows[0][1].value_or("");
      out.conflict.note = rows[0][2].value_or("");
      return out;
    }
  }

  // Another station writing this pager to the same campaign keeps it.
  if (start.campaign.id != 0 && !owner.empty()) {
    out = ClaimCampaignPager(reg, start.campaign, owner, now);
    if (out.result == RegisterResult::kClaimedElsewhere) out.reason = start.campaign.name;
    if (!out.ok()) return out;
  }

  Capcodes caps = ImageCapcodes(start.image);
  // The slots that take their capcode from a range, and what they got.
  std::vector<bool> from_range(kCapcodeSlots, false);
  for (const CapcodeRange& r : start.ranges) from_range[size_t(r.slot - 1)] = true;
  std::set<uint32_t> in_image;
  for (int s = 0; s < kCapcodeSlots; ++s) {
    if (!from_range[size_t(s)]) in_image.insert(caps[size_t(s)]);
  }
  for (const CapcodeRange& r : start.ranges) {
    std::vector<uint32_t> got;
    if (SqlError e = FreeCapcodes(db, r.numbers(), mine, in_image, 1, got, true)) return Failure(reg, e);
    if (got.empty()) {
      out.result = RegisterResult::kNoFreeCapcode;
      out.range = r.numbers();
      return out;
    }
    caps[size_t(r.slot - 1)] = got[0];
    in_image.insert(got[0]);
    ticket.reserved.push_back({r.slot, got[0]});
  }

  // Individual capcodes: no other pager may hold one, nor a write under way
  // for another pager have it reserved.
  struct Reservation {
    int slot;
    uint32_t capcode;
    std::string taken_from;
  };
  std::vector<Reservation> reserve;
  for (const ReservedCapcode& r : ticket.reserved) reserve.push_back({r.slot, r.capcode, {}});
  for (int slot : reg.individual_slots) {
    const uint32_t capcode = caps[size_t(slot - 1)];
    std::vector<SqlValue> params = {int64_t(capcode)};
    for (const SqlValue& v : SerialParams(mine)) params.push_back(v);
    std::vector<SqlRow> rows;
    // A lost, broken or retired pager's capcode goes to nobody else, not
    // even with --reassign, until it is released.
    if (SqlError e = db.run("SELECT serial, since, station, pager_state FROM quarantined_capcodes WHERE capcode = ? "
                            "AND serial NOT IN " +
                                SerialList(),
                            params, &rows))
      return Failure(reg, e);
    if (!rows.empty()) {
      out.result = RegisterResult::kQuarantined;
      out.conflict = {slot, capcode, rows[0][0].value_or(""), std::time_t(Number(rows[0][1])), rows[0][2].value_or(""),
                      ServiceState::kNone, {}};
      ParseServiceState(rows[0][3].value_or(""), out.conflict.state);
      return out;
    }
    if (SqlError e = db.run("SELECT c.serial, p.state_at, p.state_station, p.last_seen, p.station FROM capcodes c"
                            " JOIN pagers p ON p.serial = c.serial WHERE c.capcode = ? AND c.slot IN " +
                                SlotList(reg.individual_slots) + " AND c.serial NOT IN " + SerialList() +
                                " ORDER BY c.serial LIMIT 1",
                            params, &rows)) {
      return Failure(reg, e);
    }
    bool reserved_by_other = false;
    if (rows.empty()) {
      if (SqlError e = db.run("SELECT serial, at, station, at, station FROM reservations WHERE capcode = ? AND "
                              "serial NOT IN " +
                                  SerialList(),
                              params, &rows)) {
        return Failure(reg, e);
      }
      reserved_by_other = !rows.empty();
    }
    std::string taken_from;
    if (!rows.empty()) {
      const SqlRow& r = rows[0];
      const bool written = Number(r[1]) != 0;
      if (!start.reassign) {
        out.result = RegisterResult::kCapcodeHeld;
        out.conflict = {slot, capcode, r[0].value_or(""), std::time_t(Number(written ? r[1] : r[3])),
                        (written ? r[2] : r[4]).value_or(""), ServiceState::kNone, {}};
        return out;
      }
      taken_from = r[0].value_or("");
      if (reserved_by_other) {
        if (SqlError e = db.run("DELETE FROM reservations WHERE capcode = ?", {int64_t(capcode)})) {
          return Failure(reg, e);
        }
      }
    }
    if (!from_range[size_t(slot - 1)]) reserve.push_back({slot, capcode, taken_from});
    else
      for (Reservation& r : reserve)
        if (r.slot == slot) r.taken_from = taken_from;
  }

  // A write of these serials that never told its end is over now.
  for (const std::string& serial : mine) {
    if (SqlError e = db.run("UPDATE events SET write_state = 'cut off' WHERE write_state = 'running' AND "
                            "(serial_before = ? OR serial_after = ?)",
                            {serial, serial})) {
      return Failure(reg, e);
    }
  }
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("INSERT INTO events (at, station, command, result, exit_status, serial_before, "
                          "serial_after, write_state) VALUES (?, ?, ?, ?, 0, ?, ?, 'running') "
                          "RETURNING id",
                          {int64_t(now), reg.station, start.command, PagerStateText(PagerState::kBeingWritten), Known(start.serial_before) ? start.serial_before : "unknown",
                           Known(serial_given) ? serial_given : "unknown"},
                          &rows)) {
    return Failure(reg, e);
  }
  const int64_t event = rows.empty() ? 0 : Number(rows[0][0]);
  if (!owner.empty()) {
    for (const Reservation& r : reserve) {
      if (SqlError e = db.run("INSERT INTO reservations (capcode, slot, serial, event, station, at, taken_from) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (capcode) DO UPDATE SET slot = "
                              "excluded.slot, taken_from = COALESCE(excluded.taken_from, reservations.taken_from)",
                              {int64_t(r.capcode), int64_t(r.slot), owner, event, reg.station, int64_t(now),
                               OrNull(r.taken_from)})) {
        return Failure(reg, e);
      }
    }
  }
  for (const std::string& serial : mine) {
    if (SqlError e = TouchPager(reg, serial, event, now)) return Failure(reg, e);
    if (SqlError e = db.run("UPDATE pagers SET prior_state = state, prior_state_at = state_at, prior_state_station "
                            "= state_station, state = ?, state_at = ?, state_station = ?, "
                            "write_event = ? WHERE serial = ?",
                            {PagerStateText(PagerState::kBeingWritten), int64_t(now), reg.station, event, serial})) {
      return Failure(reg, e);
    }
  }
  if (SqlError e = tx.commit()) return Failure(reg, e);
  ticket.event_id = event;
  ticket.serials = mine;
  ticket.capcodes = caps;
  ticket.identity_change = start.identity_change;
  ticket.serial_before = Known(start.serial_before) ? start.serial_before : "unknown";
  ticket.campaign = start.campaign;
  if (start.campaign.id != 0) ticket.claimed = owner;
  return out;
}

RegisterOutcome FinishWrite(Register& reg, const WriteTicket& ticket, const WriteFinish& finish) {
  RegisterOutcome out;
  out.location = reg.location;
  if (!reg.open() || ticket.event_id == 0) return out;
  Database& db = *reg.db;
  const std::time_t now = reg.now();
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());

  std::string before, written;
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
  if (!finish.serial_after.empty()) {
    sql += ", serial_after = ?";
    params.push_back(finish.serial_after);
  }
  params.push_back(ticket.event_id);
  if (SqlError e = db.run(sql + " WHERE id = ?", params)) return Failure(reg, e);

  if (finish.ending != WriteEnding::kRefused) {
    // Capcodes taken over with --reassign: the pager may hold them now.
    std::vector<SqlRow> rows;
    if (SqlError e = db.run("SELECT capcode, slot, taken_from, serial FROM reservations WHERE event = ? AND "
                            "taken_from IS NOT NULL",
                            {ticket.event_id}, &rows)) {
      return Failure(reg, e);
    }
    for (const SqlRow& r : rows) {
      const std::string from = r[2].value_or("");
      if (SqlError e = db.run("DELETE FROM capcodes WHERE serial = ? AND capcode = ?", {from, Number(r[0])}))
        return Failure(reg, e);
      if (SqlError e = db.run("INSERT INTO lost_capcodes (serial, slot, capcode, taken_by, at) SELECT ?, ?, ?, ?, ? "
                              "WHERE NOT EXISTS (SELECT 1 FROM lost_capcodes WHERE serial = ? AND capcode = ? AND "
                              "taken_by = ?)",
                              {from, Number(r[1]), Number(r[0]), r[3].value_or(""), int64_t(now), from, Number(r[0]),
                               r[3].value_or("")}))
        return Failure(reg, e);
      if (SqlError e = db.run("UPDATE reservations SET taken_from = NULL WHERE capcode = ?", {Number(r[0])}))
        return Failure(reg, e);
    }
  }

  std::vector<SqlValue> serial_params = SerialParams(ticket.serials);
  switch (finish.ending) {
    case WriteEnding::kVerified: {
      const std::string owner = Known(finish.serial_after) ? finish.serial_after
                                : ticket.serials.empty()   ? std::string()
                                                           : ticket.serials[0];
      if (!ticket.serials.empty()) {
        if (SqlError e = db.run("DELETE FROM reservations WHERE serial IN " + SerialList(),
                                serial_params))
          return Failure(reg, e);
      }
      for (const std::string& serial : ticket.serials) {
        if (serial == owner) continue;
        // The pager answers with another serial now: this one holds nothing.
        if (SqlError e = db.run("DELETE FROM capcodes WHERE serial = ?", {serial})) return Failure(reg, e);
        if (SqlError e = RestorePriorState(db, serial)) return Failure(reg, e);
      }
      if (!owner.empty() && !ticket.identity_change.empty()) {
        // The serial changed on this chip: an event says so and how.
        if (SqlError e = db.run("INSERT INTO events (at, station, command, result, exit_status, serial_before, "
                                "serial_after) VALUES (?, ?, 'identity', ?, 0, ?, ?)",
                                {int64_t(now), reg.station, ticket.identity_change, ticket.serial_before, owner}))
          return Failure(reg, e);
      }
      if (!owner.empty()) {
        if (SqlError e = TouchPager(reg, owner, ticket.event_id, now)) return Failure(reg, e);
        const Capcodes caps = finish.written ? ImageCapcodes(*finish.written) : ticket.capcodes;
        if (SqlError e = SetCapcodes(db, owner, caps)) return Failure(reg, e);
        if (SqlError e = db.run("UPDATE pagers SET state = ?, state_at = ?, state_station = ?, write_event "
                                "= ?, frequency = ?, prior_state = NULL WHERE serial = ?",
                                {PagerStateText(PagerState::kVerified), int64_t(now), reg.station, ticket.event_id,
                                 finish.written ? ImageFrequency(*finish.written) : std::string(), owner}))
          return Failure(reg, e);
        // Written and verified, a pager is in service (a lost one found
        // again too, its capcodes its own once more); a spare, broken or
        // retired one keeps the state it was given.
        std::vector<SqlRow> lost;
        if (SqlError e = db.run("SELECT 1 FROM pagers WHERE serial = ? AND service_state = 'lost'", {owner}, &lost))
          return Failure(reg, e);
        if (!lost.empty())
          if (SqlError e = db.run("DELETE FROM quarantined_capcodes WHERE serial = ?", {owner})) return Failure(reg, e);
        if (SqlError e = db.run("UPDATE pagers SET service_state = 'in-service', service_at = ?, service_station = ?, "
                                "service_note = CASE WHEN service_state = 'lost' THEN 'found' ELSE service_note END "
                                "WHERE serial = ? AND (service_state IS NULL OR service_state = 'lost')",
                                {int64_t(now), reg.station, owner}))
          return Failure(reg, e);
      }
      break;
    }
    case WriteEnding::kCutOff:
      for (const std::string& serial : ticket.serials) {
        if (SqlError e = db.run("UPDATE pagers SET state = ?, state_at = ?, state_station = ?, "
                                "prior_state = NULL WHERE serial = ?",
                                {PagerStateText(PagerState::kWriteCutOff), int64_t(now), reg.station, serial}))
          return Failure(reg, e);
      }
      break;
    case WriteEnding::kRefused:
      if (SqlError e = db.run("DELETE FROM reservations WHERE event = ?", {ticket.event_id})) return Failure(reg, e);
      for (const std::string& serial : ticket.serials) {
        if (SqlError e = RestorePriorState(db, serial)) return Failure(reg, e);
      }
      break;
  }
  // The campaign's claim is given back on every ending: done once verified.
  if (!ticket.claimed.empty())
    if (SqlError e = EndCampaignClaim(reg, ticket.campaign, ticket.claimed, finish.ending == WriteEnding::kVerified,
                                      finish.result, ticket.event_id, now))
      return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return out;
}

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
  const std::string serial = Known(event.serial_after)    ? event.serial_after
                             : Known(event.serial_before) ? event.serial_before
                                                          : std::string();
  if (!serial.empty()) {
    if (SqlError e = TouchPager(reg, serial, id, now)) return Failure(reg, e);
    if (event.image) {
      // A trusted read is what the pager holds on the air.
      if (SqlError e = SetCapcodes(db, serial, ImageCapcodes(*event.image))) return Failure(reg, e);
      if (SqlError e = db.run("UPDATE pagers SET frequency = ? WHERE serial = ?", {ImageFrequency(*event.image), serial}))
        return Failure(reg, e);
    }
  }
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return out;
}

const char* PagerStateText(PagerState state) {
  switch (state) {
    case PagerState::kSeen: return "seen";
    case PagerState::kVerified: return "verified";
    case PagerState::kWriteCutOff: return "write cut off";
    case PagerState::kBeingWritten: return "being written";
  }
  return "";
}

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
  if (!reg.open()) {
    out.result = RegisterResult::kUnknownPager;
    out.reason = "no register";
    return out;
  }
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT p.serial, p.first_seen, p.last_seen, p.station, p.frequency, p.state, p.state_at, "
                          "p.state_station, " + std::string(kServiceColumns) + " FROM pagers p LEFT JOIN holders h ON "
                          "h.serial = p.serial WHERE p.serial = ?",
                          {serial}, &rows))
    return Failure(reg, e);
  if (rows.empty()) {
    out.result = RegisterResult::kUnknownPager;
    out.reason = "no pager " + serial + " in the register";
    return out;
  }
  const SqlRow& r = rows[0];
  record.serial = r[0].value_or("");
  record.first_seen = Number(r[1]);
  record.last_seen = Number(r[2]);
  record.station = r[3].value_or("");
  record.frequency = r[4].value_or("");
  record.state = PagerStateFromText(r[5].value_or(""));
  record.state_at = Number(r[6]);
  record.state_station = r[7].value_or("");
  ServiceFromRow(r, 8, record);
  rows.clear();
  if (SqlError e = db.run("SELECT slot, capcode FROM capcodes WHERE serial = ? ORDER BY slot", {serial}, &rows))
    return Failure(reg, e);
  for (const SqlRow& c : rows) {
    const int64_t slot = Number(c[0]);
    if (slot >= 1 && slot <= kCapcodeSlots) {
      record.capcodes[size_t(slot - 1)] = uint32_t(Number(c[1]));
      record.has_capcodes = true;
    }
  }
  rows.clear();
  if (SqlError e = db.run("SELECT slot, capcode, taken_by, at FROM lost_capcodes WHERE serial = ? ORDER BY at",
                          {serial}, &rows))
    return Failure(reg, e);
  for (const SqlRow& l : rows) {
    record.lost.push_back({int(Number(l[0])), uint32_t(Number(l[1])), l[2].value_or(""), std::time_t(Number(l[3]))});
  }
  return out;
}

}  // namespace t726
