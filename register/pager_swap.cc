/*
 * Chooses what a swap writes, decides whether it may start, and afterwards moves the old pager's
 * belongings in the register. FindSwapSource collects the image and its details before the write,
 * RefuseSwap judges both pagers as the write begins, and HandOver runs once the write is verified.
 * The hand-over event that HandOver inserts is what OldPagerRefusal searches for later, so its
 * command text and serial columns must stay in step with that query. HandOver opens no transaction
 * and undoes nothing itself: on an error it returns at once, and the caller must roll back the
 * statements already run.
 */
#include "register/pager_swap.h"

#include <algorithm>
#include <set>

#include "register/capcode_ranges.h"
#include "register/fleet.h"
#include "register/queries.h"
#include "register/register_rows.h"

namespace t726 {
namespace {

RegisterOutcome Refused(const Register& reg, RegisterResult result, std::string reason) {
  RegisterOutcome out = Ok(reg);
  out.result = result;
  out.reason = std::move(reason);
  return out;
}

// The old pager's own reasons against a swap, whichever pager is in the
// cradle: unknown, or handed over already since it was last written.
SqlError OldPagerRefusal(Register& reg, const std::string& old, RegisterOutcome& out) {
  Database& db = *reg.db;
  // Two results leave here: the returned SqlError means the database failed, while a refusal is
  // put in `out` with no error returned. Callers have to test both.
  out = Ok(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT 1 FROM pagers WHERE serial = ?", {old}, &rows)) return e;
  if (rows.empty()) {
    out = Refused(reg, RegisterResult::kUnknownPager, "no pager " + old + " in the register");
    return {};
  }
  // A database's run may append to the vector, as the PostgreSQL one does, so a row left from the
  // query above would be taken for a hand-over.
  rows.clear();
  // A pager written again after its swap (found, say) may be swapped again.
  if (SqlError e = db.run("SELECT h.at, h.station, h.serial_after FROM events h WHERE h.command = 'hand-over' AND "
                          "h.serial_before = ? AND h.id > COALESCE((SELECT MAX(w.id) FROM events w WHERE "
                          "w.serial_after = ? AND w.write_state = 'verified'), 0) ORDER BY h.id DESC LIMIT 1",
                          {old, old}, &rows))
    return e;
  // With a hand-over event of id 40 and the last verified write at id 35, a row is found and the
  // swap is refused; a verified write at id 52 leaves no row. A pager with no verified write
  // compares against 0.
  if (!rows.empty())
    out = Refused(reg, RegisterResult::kSwapRefused,
                  "pager " + old + " was swapped for pager " + rows[0][2].value_or("") + " on " +
                      LocalTime(std::time_t(Number(rows[0][0]))) + " at " + rows[0][1].value_or("") +
                      ": it holds nothing more to hand over");
  return {};
}

std::string SlotCapcode(int slot, uint32_t capcode) {
  return "capcode" + std::to_string(slot) + " " + std::to_string(capcode);
}

}  // namespace

ServiceState SwapOldState(ServiceState asked, ServiceState current) {
  // An explicit choice wins over the current state: kRetired asked for a kBroken pager gives
  // kRetired, while kNone keeps kBroken.
  if (asked != ServiceState::kNone) return asked;
  return Quarantines(current) ? current : ServiceState::kLost;
}

RegisterOutcome FindSwapSource(Register& reg, const std::string& old_serial, SwapSource& out) {
  out = {};
  // This test comes first because OldPagerRefusal dereferences reg.db.
  if (!reg.open()) {
    RegisterOutcome none = NoRegister(reg);
    none.result = RegisterResult::kSwapRefused;
    none.reason = "a swap takes the old pager from the register, and there is none";
    return none;
  }
  RegisterOutcome refused;
  if (SqlError e = OldPagerRefusal(reg, old_serial, refused)) return Failure(reg, e);
  if (!refused.ok()) return refused;
  PagerRecord pager;
  if (RegisterOutcome found = FindPager(reg, old_serial, pager); !found.ok()) return found;
  HistoryEvent from;
  Image image;
  RegisterOutcome at = ImageAt(reg, old_serial, 0, image, &from);
  // OldPagerRefusal has already found the pager's row, so kUnknownPager from ImageAt is taken here
  // as having no image to write, and is reported as a refusal.
  if (at.result == RegisterResult::kUnknownPager)
    return Refused(reg, RegisterResult::kSwapRefused,
                   "the register has no verified image of pager " + old_serial +
                       " (no verified write, no read it could trust): nothing to write");
  if (!at.ok()) return at;
  // Filled only once every lookup has succeeded; a refusal leaves `out` empty. Time, station and
  // command belong to the image's event, while holder, unit and states come from the pager's
  // record.
  out.serial = old_serial;
  out.image = image;
  out.at = from.at;
  out.station = from.station;
  out.command = from.command;
  out.holder = pager.holder;
  out.unit = pager.unit;
  out.state = pager.service;
  out.write_state = pager.state;
  return Ok(reg);
}

bool RefuseSwap(Register& reg, const WriteStart& start, RegisterOutcome& out) {
  const std::string& old = start.swap_from;
  Database& db = *reg.db;
  // A database error also stops the swap: the answer is true, with the failure in `out`.
  auto failed = [&](const SqlError& e) {
    out = Failure(reg, e);
    return true;
  };
  // Asked again although FindSwapSource asked it, since another station may have handed the old
  // pager over in the meantime.
  if (SqlError e = OldPagerRefusal(reg, old, out)) return failed(e);
  if (!out.ok()) {
    out.result = RegisterResult::kSwapRefused;  // the write's refusal, whatever the reason
    return true;
  }
  // The replacement keeps its own serial: a chip with none would take the
  // old pager's, and two chips would answer as one pager.
  if (start.new_identity || start.serial_range || !Known(start.serial_written) ||
      (Known(start.serial_before) && start.serial_before != start.serial_written)) {
    out = Refused(reg, RegisterResult::kSwapRefused,
                  "the pager in the cradle has no serial of its own to keep (a new chip, or a damaged identity): "
                  "give it one with write first");
    return true;
  }
  if (start.serial_written == old || start.serial_before == old) {
    out = Refused(reg, RegisterResult::kSwapRefused,
                  "pager " + old + " itself is in the cradle: a swap writes its image onto another pager");
    return true;
  }
  const std::string& serial = start.serial_written;
  std::vector<SqlRow> rows;
  // The LEFT JOIN keeps a known pager that has no holder, with a NULL name, so an empty result
  // means the pager itself is not in the register.
  if (SqlError e = db.run("SELECT h.name, h.unit, COALESCE(p.service_state, '') FROM pagers p LEFT JOIN holders h ON "
                          "h.serial = p.serial WHERE p.serial = ?",
                          {serial}, &rows))
    return failed(e);
  if (rows.empty()) return false;  // a pager new to the register: a spare
  // Someone's pager in the drawer of spares must not lose its person.
  if (rows[0][0]) {
    out = Refused(reg, RegisterResult::kSwapRefused,
                  PagerWithHolder(serial, *rows[0][0], rows[0][1].value_or("")) +
                      " has a holder: a swap's replacement has none (register holder " + serial + " --none frees it)");
    return true;
  }
  ServiceState state = ServiceState::kNone;
  ParseServiceState(rows[0][2].value_or(""), state);
  // A pager marked lost but lying in the cradle passes; HandOver then marks it in-service.
  if (state == ServiceState::kBroken || state == ServiceState::kRetired) {
    out = Refused(reg, RegisterResult::kSwapRefused,
                  "pager " + serial + " is marked " + ServiceStateText(state) +
                      ": a swap's replacement is a spare (register state " + serial + " spare)");
    return true;
  }
  return false;
}

SqlError HandOver(Register& reg, const WriteTicket& ticket, const std::string& owner,
                  std::optional<HandedOver>& out) {
  Database& db = *reg.db;
  const std::string& old = ticket.swap_from;
  // One time for the holder, both pagers' states and the event, so the records agree.
  const int64_t now = reg.now();
  const std::string slots = SlotList(reg.individual_slots);
  HandedOver h;
  h.old_serial = old;
  h.new_serial = owner;

  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT COALESCE(service_state, '') FROM pagers WHERE serial = ?", {old}, &rows)) return e;
  // Read before the UPDATE below overwrites it, as SwapOldState may keep the current state.
  ServiceState current = ServiceState::kNone;
  if (!rows.empty()) ParseServiceState(rows[0][0].value_or(""), current);
  h.old_state = SwapOldState(ticket.swap_old_state, current);

  // The individual capcodes the new pager holds now that were the old one's
  // (held, or kept quarantined since it was marked lost).
  rows.clear();
  if (SqlError e = db.run("SELECT capcode FROM capcodes WHERE serial = ? AND slot IN " + slots, {owner}, &rows))
    return e;
  std::set<uint32_t> now_held;
  for (const SqlRow& r : rows) now_held.insert(uint32_t(Number(r[0])));
  rows.clear();
  if (SqlError e = db.run("SELECT slot, capcode FROM capcodes WHERE serial = ? AND slot IN " + slots +
                              " UNION SELECT slot, capcode FROM quarantined_capcodes WHERE serial = ? ORDER BY 1",
                          {old, old}, &rows))
    return e;
  for (const SqlRow& r : rows) {
    const uint32_t capcode = uint32_t(Number(r[1]));
    // If the old pager had 1000 and 2000 and the new one holds only 2000, then 2000 moves and 1000
    // stays with the old pager.
    if (!now_held.count(capcode)) continue;
    // UNION drops only identical slot and capcode pairs. A capcode listed under slots 1 and 3
    // comes twice, and the lower slot is the one recorded; the deletes below ignore the slot, so
    // they have already covered both.
    if (std::any_of(h.capcodes.begin(), h.capcodes.end(), [&](const auto& c) { return c.second == capcode; }))
      continue;
    h.capcodes.emplace_back(int(Number(r[0])), capcode);
    // These deletes must come before QuarantinePager, so that a moved capcode is no longer among
    // what the old pager holds.
    for (const char* table : {"capcodes", "quarantined_capcodes", "reservations"})
      if (SqlError e = db.run(std::string("DELETE FROM ") + table + " WHERE serial = ? AND capcode = ?",
                              {old, int64_t(capcode)}))
        return e;
  }

  rows.clear();
  if (SqlError e = db.run("SELECT name, unit FROM holders WHERE serial = ?", {old}, &rows)) return e;
  if (!rows.empty()) {
    h.holder = rows[0][0].value_or("");
    h.unit = rows[0][1].value_or("");
    // Any holder the new pager gained since RefuseSwap looked gives way to the old pager's. When
    // the old pager has no holder, the new one's row is left alone.
    if (SqlError e = db.run("DELETE FROM holders WHERE serial = ?", {owner})) return e;
    if (SqlError e = db.run("UPDATE holders SET serial = ?, since = ?, station = ? WHERE serial = ?",
                            {owner, now, reg.station, old}))
      return e;
  }
  // The plan's rows of the old pager are the new one's: it rings for that
  // holder now, and the plan exported and imported again says so.
  if (SqlError e = db.run("DELETE FROM capcode_plan WHERE serial = ? AND slot IN (SELECT slot FROM capcode_plan "
                          "WHERE serial = ?)",
                          {owner, old}))
    return e;
  // The delete above makes room slot by slot: with old rows for slots 1 and 2 and new rows for 2
  // and 4, the new pager's 2 goes, and it ends with 1, 2 and 4. Unlike the capcodes, plan rows
  // move for every slot, not just the individual ones.
  if (SqlError e = db.run("UPDATE capcode_plan SET serial = ? WHERE serial = ?", {owner, old})) return e;

  if (SqlError e = db.run("UPDATE pagers SET service_state = ?, service_note = ?, service_at = ?, service_station = ? "
                          "WHERE serial = ?",
                          {ServiceStateText(h.old_state), "swapped for pager " + owner, now, reg.station, old}))
    return e;
  // What it still holds of its own stays out of everyone's reach.
  if (Quarantines(h.old_state))
    if (SqlError e = QuarantinePager(reg, old, h.old_state)) return e;
  if (SqlError e = db.run("UPDATE pagers SET service_state = 'in-service', service_note = ?, service_at = ?, "
                          "service_station = ? WHERE serial = ?",
                          {"replaces pager " + old, now, reg.station, owner}))
    return e;

  // One event, old -> new, so the history of each pager shows the swap.
  std::string moved;
  if (!h.holder.empty()) moved = "holder " + EventQuoted(h.holder) + ", unit " + EventQuoted(h.unit);
  for (const auto& [slot, capcode] : h.capcodes) moved += (moved.empty() ? "" : ", ") + SlotCapcode(slot, capcode);
  const std::string result = (moved.empty() ? std::string("no holder nor individual capcode") : moved) +
                             " to pager " + owner + "; pager " + old + " marked " + ServiceStateText(h.old_state);
  // From this row on, another swap from the old pager is refused until a later verified write
  // leaves its serial on a chip.
  if (SqlError e = db.run("INSERT INTO events (at, station, command, result, exit_status, serial_before, "
                          "serial_after) VALUES (?, ?, 'hand-over', ?, 0, ?, ?)",
                          {now, reg.station, result, old, owner}))
    return e;
  // Set only after the last statement succeeded, so a failed hand-over is not reported as done.
  out = std::move(h);
  return {};
}

}  // namespace t726
