/*
 * Turns the register's C++ values into SQL rows and back, and SQL errors into outcomes. A change
 * runs inside a WriteTransaction: the caller checks error() first, then runs its statements, then
 * calls commit(); leaving early rolls everything back. The row helpers open no transaction of
 * their own and hand the first SqlError straight up, so the caller can stop and let that rollback
 * happen. Readers depend on column positions, which must match the column lists.
 */
#include "register/register_rows.h"

#include <cstdlib>

#include "register/content_hash.h"
#include "register/fleet.h"
#include "register/pager_serials.h"
#include "register/queries.h"

namespace t726 {


WriteTransaction::WriteTransaction(Register& reg) : reg_(reg) {
  // An empty std::function throws when called, so the progress callback is tested first.
  error_ = reg.db->begin_write(reg.busy_wait_ms, [&reg](int waited) {
    if (reg.busy_progress) reg.busy_progress(waited, reg.busy_wait_ms);
  });
  open_ = !error_;
  // A file deleted or replaced since it was opened takes writes nobody will
  // read, and the next write would hand out the same capcodes again.
  if (open_) {
    if (SqlError e = reg.db->still_the_one_opened()) {
      // Rolled back here with open_ cleared, so the destructor does not roll back a second time;
      // the caller learns of it through error().
      reg.db->rollback();
      open_ = false;
      error_ = e;
    }
  }
}

SqlError WriteTransaction::commit() {
  // A failure leaves the serials due, and every reader still gets the
  // events' answer: the write goes through all the same.
  KeepDuplicateSerials(*reg_.db);
  // Cleared before the commit, so the destructor leaves the transaction alone whatever commit
  // returns; the returned error is the caller's only sign of failure.
  open_ = false;
  return reg_.db->commit();
}

RegisterOutcome Ok(const Register& reg) {
  RegisterOutcome out;
  out.location = reg.location;
  return out;
}

RegisterOutcome NoRegister(const Register& reg) {
  RegisterOutcome out;
  out.location = reg.location.empty() ? kDefaultRegisterFile : reg.location;
  out.result = RegisterResult::kUnavailable;
  out.reason = "cannot open (no such file)";
  return out;
}

RegisterOutcome Failure(const Register& reg, const SqlError& e) {
  RegisterOutcome out;
  out.location = reg.location;
  switch (e.kind) {
    case SqlError::kBusy:
      out.result = RegisterResult::kBusy;
      // Whole seconds by integer division: 5000 ms reads "5 s", 1500 ms reads "1 s".
      out.reason = "busy: another station kept it locked for " + std::to_string(reg.busy_wait_ms / 1000) +
                   " s (" + e.text + ")";
      break;
    case SqlError::kUnavailable:
      out.result = RegisterResult::kUnavailable;
      out.reason = "cannot use the register (" + e.text + ")";
      break;
    case SqlError::kReplaced:
      out.result = RegisterResult::kReplaced;
      out.reason = "not the register this run opened (" + e.text + "): nothing recorded";
      break;
    case SqlError::kDamaged:
      out.result = RegisterResult::kUnavailable;
      out.damaged = true;
      out.reason = "damaged (" + e.text + "): `t726prog register check` says where";
      break;
    default:
      out.result = RegisterResult::kFailed;
      out.reason = "the register failed (" + e.text + ")";
      break;
  }
  return out;
}

// NULL and text without leading digits both give 0, so a caller cannot tell them from a stored 0.
int64_t Number(const std::optional<std::string>& text) { return text ? std::atoll(text->c_str()) : 0; }

// `hash` is set before the insert runs; bytes already stored under it are kept, so the same image
// can be stored repeatedly.
SqlError StoreImage(Database& db, const Image& image, std::string& hash) {
  hash = ContentHash(image);
  return db.run("INSERT INTO images (hash, bytes) VALUES (?, ?) ON CONFLICT (hash) DO NOTHING",
                {hash, ImageHex(image)});
}

SqlValue OrNull(const std::string& s) { return s.empty() ? SqlValue{} : SqlValue{s}; }

// The insert sets first_seen only for a new serial; the update then runs for new and known pagers
// alike, so first_seen survives later sightings.
SqlError TouchPager(Register& reg, const std::string& serial, int64_t event, std::time_t now) {
  if (SqlError e = reg.db->run(
          "INSERT INTO pagers (serial, first_seen, last_seen, station) VALUES (?, ?, ?, ?)"
          " ON CONFLICT (serial) DO NOTHING",
          {serial, int64_t(now), int64_t(now), reg.station})) {
    return e;
  }
  return reg.db->run("UPDATE pagers SET last_seen = ?, station = ?, last_event = ? WHERE serial = ?",
                     {int64_t(now), reg.station, event, serial});
}

// `left` may be shorter than six: slots past its end count as held, so the empty default writes
// all six.
SqlError SetCapcodes(Database& db, const std::string& serial, const Capcodes& capcodes,
                     const std::vector<bool>& left) {
  // Slot by slot, and only what changed: a capcode that stays is not let
  // go, so the range marks stay where they are.
  if (SqlError e = db.run("DELETE FROM capcodes WHERE serial = ? AND (slot < 1 OR slot > ?)",
                          {serial, int64_t(kCapcodeSlots)}))
    return e;
  for (int s = 0; s < kCapcodeSlots; ++s) {
    const int64_t slot = s + 1, capcode = capcodes[size_t(s)];
    if (size_t(s) < left.size() && left[size_t(s)]) {
      if (SqlError e = db.run("DELETE FROM capcodes WHERE serial = ? AND slot = ?", {serial, slot})) return e;
      continue;
    }
    // The update and insert cover three cases: a slot holding 1000008 that gets 1000016 is updated
    // and the insert does nothing; one already holding 1000016 is touched by neither; one without
    // a row is missed by the update and inserted.
    if (SqlError e = db.run("UPDATE capcodes SET capcode = ? WHERE serial = ? AND slot = ? AND capcode <> ?",
                            {capcode, serial, slot, capcode}))
      return e;
    if (SqlError e = db.run("INSERT INTO capcodes (serial, slot, capcode) VALUES (?, ?, ?) ON CONFLICT (serial, slot) "
                            "DO NOTHING",
                            {serial, slot, capcode}))
      return e;
  }
  return {};
}

// Indexes follow the order of kPagerColumns, so a column added or moved there must change here
// too. NULL text becomes empty and NULL times become 0. The capcodes, has_capcodes and lost fields
// are not filled here.
void PagerRecordFromRow(const SqlRow& r, PagerRecord& out) {
  out.serial = r[0].value_or("");
  out.first_seen = Number(r[1]);
  out.last_seen = Number(r[2]);
  out.station = r[3].value_or("");
  out.frequency = r[4].value_or("");
  out.state = PagerStateFromText(r[5].value_or(""));
  out.state_at = Number(r[6]);
  out.state_station = r[7].value_or("");
  out.holder = r[8].value_or("");
  out.unit = r[9].value_or("");
  ParseServiceState(r[10].value_or(""), out.service);
  out.service_note = r[11].value_or("");
  out.service_at = std::time_t(Number(r[12]));
  out.service_station = r[13].value_or("");
}

// The 14 pager columns plus these three make the 17 of kSummaryColumnCount; SummaryFromRow reads
// them at 14, 15 and 16.
std::string SummaryColumns() { return std::string(kPagerColumns) + ", e.command, e.result, e.at"; }

void SummaryFromRow(const SqlRow& r, PagerSummary& out) {
  PagerRecordFromRow(r, out.pager);
  out.last_command = r[14].value_or("");
  out.last_result = r[15].value_or("");
  out.last_at = Number(r[16]);
}

// SQL evaluates the right-hand sides against the old row, so prior_state is still readable while
// being cleared. With no prior state the pager falls back to kSeen, which is also what a second
// call would leave.
SqlError RestorePriorState(Database& db, const std::string& serial) {
  return db.run("UPDATE pagers SET state = COALESCE(prior_state, ?), state_at = COALESCE(prior_state_at, state_at), "
                "state_station = COALESCE(prior_state_station, state_station), prior_state = NULL WHERE serial = ?",
                {PagerStateText(PagerState::kSeen), serial});
}

}  // namespace t726
