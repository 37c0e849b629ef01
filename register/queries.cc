/*
 * Answers questions about a register of pagers held in an SQL database, checks that its tables
 * agree with one another, and makes two kinds of change: the choice of individual slots and the
 * import of events from earlier files. The public calls that take a Register first test that it is
 * open, then run SQL on its database and turn an SqlError into a failed outcome. Rows are read by
 * column position, so each SELECT list and the code that reads it must change together. Both kinds
 * of change run inside a WriteTransaction and count only once it commits. An import passes each
 * event through image, event and pager in that order, because the later rows refer to the earlier
 * ones.
 */
#include "register/queries.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "register/capcode_ranges.h"
#include "register/content_hash.h"
#include "register/database.h"
#include "register/campaigns.h"
#include "register/fleet.h"
#include "register/pager_serials.h"
#include "register/register_rows.h"

namespace t726 {
namespace {

// A NULL column and hex that ImageFromHex rejects both come back as no image, so a caller cannot
// tell the two apart.
std::optional<Image> Stored(const std::optional<std::string>& hex) {
  Image image;
  if (!hex || !ImageFromHex(*hex, image)) return std::nullopt;
  return image;
}

// EventFromRow reads these by position: the event's own fields are 0 to 8, the image before is 9
// and the image after is 10. The text runs on through the joins, so a caller adds "SELECT " in
// front and a WHERE behind. The joins are LEFT so that an event without images, or whose image row
// is gone, is still listed.
constexpr const char* kEventColumns =
    "e.id, e.at, e.station, e.command, e.result, e.exit_status, e.serial_before, e.serial_after, e.write_state, "
    "b.bytes, a.bytes FROM events e LEFT JOIN images b ON b.hash = e.image_before LEFT JOIN images a ON a.hash = "
    "e.image_after";

}  // namespace

// Expects the columns in the order of kEventColumns. NULL text becomes an empty string, which is
// why an event that was no write shows an empty write_state.
HistoryEvent EventFromRow(const SqlRow& r) {
  HistoryEvent e;
  e.id = Number(r[0]);
  e.at = std::time_t(Number(r[1]));
  e.station = r[2].value_or("");
  e.command = r[3].value_or("");
  e.result = r[4].value_or("");
  e.exit_status = int(Number(r[5]));
  e.serial_before = r[6].value_or("");
  e.serial_after = r[7].value_or("");
  e.write_state = r[8].value_or("");
  // Both image columns must be there before either is read; a row selected without them leaves
  // `before` and `image` unset.
  if (r.size() > 10) {
    e.before = Stored(r[9]);
    e.image = Stored(r[10]);
  }
  return e;
}

// LIMIT takes no "all": the largest number stands for it.
int64_t LimitOf(const Page& page) {
  return page.limit == 0 ? std::numeric_limits<int64_t>::max() : int64_t(page.limit);
}

// Folds the joined rows back into one summary per pager: rows are gathered in `at` while the
// serial stays the same, and a change of serial hands the finished pager to `row`. This works only
// because the query orders by serial first.
RegisterOutcome EachPager(Register& reg, const Page& page, const std::function<bool(const PagerSummary&)>& row) {
  if (!reg.open()) return NoRegister(reg);
  // One row per capcode slot, in order of serial, so one pager's rows come
  // together and the listing needs no more than the pager it is on.
  std::optional<PagerSummary> at;
  bool going = true;
  // The LIMIT sits in the inner SELECT, before the join with capcodes, so it counts pagers and not
  // slots. With a limit of 2 and six slots filled on each pager, 12 rows are read and `row` is
  // called twice.
  SqlError e = reg.db->each(
      "SELECT " + SummaryColumns() + ", c.slot, c.capcode" +
          " FROM (SELECT * FROM pagers WHERE serial > ? ORDER BY serial LIMIT ?) p LEFT JOIN events e ON e.id = "
          "p.last_event LEFT JOIN capcodes c ON c.serial = p.serial LEFT JOIN holders h ON h.serial = p.serial ORDER "
          "BY p.serial, c.slot",
      {page.after, LimitOf(page)}, [&](const SqlRow& r) {
        const std::string serial = r[0].value_or("");
        if (at && at->pager.serial != serial) {
          // The finished pager must go out before `at` is filled again. A false answer ends the
          // reading here, with `at` already empty, so the call after the loop does not fire
          // either.
          going = row(*at);
          at.reset();
          if (!going) return false;
        }
        if (!at) {
          at.emplace();
          SummaryFromRow(r, *at);
        }
        // The slot and capcode follow the summary columns. A pager without capcodes still gives
        // one row, with a NULL slot from the LEFT JOIN, and is listed with has_capcodes left
        // alone.
        const std::optional<std::string>& slot_column = r[kSummaryColumnCount];
        const int64_t slot = Number(slot_column);
        // Slots count from 1 and the array from 0: slot 1 goes to index 0. The range test keeps a
        // stray slot number in the table from writing outside the array.
        if (slot_column && slot >= 1 && slot <= kCapcodeSlots) {
          at->pager.capcodes[size_t(slot - 1)] = uint32_t(Number(r[kSummaryColumnCount + 1]));
          at->pager.has_capcodes = true;
        }
        return true;
      });
  // An error drops the pager being gathered, since its slots may be incomplete; those handed to
  // `row` before it stay handed over.
  if (e) return Failure(reg, e);
  // No later row closes the last pager, so it is handed over here. What `row` answers no longer
  // matters.
  if (at && going) row(*at);
  return Ok(reg);
}

const char* HolderHowText(CapcodeHolder::How how) {
  switch (how) {
    case CapcodeHolder::kHolds: return "holds";
    case CapcodeHolder::kReserved: return "reserved";
    case CapcodeHolder::kLost: return "lost";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

// Runs up to four queries and appends to `out` as each succeeds: holders, then reservations, then
// losses. When a later one fails, `out` keeps what the earlier ones gave, so the outcome must be
// looked at before the list is used.
RegisterOutcome WhoHolds(Register& reg, uint32_t capcode, std::vector<CapcodeHolder>& out, const Page& page,
                         size_t* pagers) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  // The total is counted only when asked for, and takes no notice of the page. DISTINCT is needed
  // because a pager with the capcode in two slots has two rows.
  if (pagers != nullptr) {
    if (SqlError e = db.run("SELECT COUNT(DISTINCT serial) FROM capcodes WHERE capcode = ?", {int64_t(capcode)}, &rows))
      return Failure(reg, e);
    *pagers = rows.empty() ? 0 : size_t(Number(rows[0][0]));
    rows.clear();
  }
  // The page counts pagers, not slots: one that holds the capcode twice
  // is not split between pages.
  if (SqlError e = db.run("SELECT c.serial, c.slot, p.state, p.last_seen, p.station, h.name, h.unit FROM capcodes c JOIN "
                          "pagers p ON p.serial = c.serial LEFT JOIN holders h ON h.serial = c.serial WHERE c.capcode = ? AND c.serial IN (SELECT DISTINCT serial FROM "
                          "capcodes WHERE capcode = ? AND serial > ? ORDER BY serial LIMIT ?) ORDER BY c.serial, "
                          "c.slot",
                          {int64_t(capcode), int64_t(capcode), page.after, LimitOf(page)}, &rows))
    return Failure(reg, e);
  // One entry per slot, so a page may give more entries than its limit: with a limit of 1 and a
  // pager holding the capcode in slots 2 and 5, two entries come out.
  for (const SqlRow& r : rows) {
    out.push_back({r[0].value_or(""), int(Number(r[1])), CapcodeHolder::kHolds, PagerStateFromText(r[2].value_or("")),
                   std::time_t(Number(r[3])), r[4].value_or(""), {}, r[5].value_or(""), r[6].value_or("")});
  }
  // Reservations and losses are not paged. Giving them on later pages too would repeat them for a
  // caller that joins the pages together.
  if (!page.after.empty()) return Ok(reg);
  rows.clear();
  // A reservation may name a serial that has no row in pagers; the LEFT JOIN keeps it and COALESCE
  // shows it as being written.
  if (SqlError e = db.run("SELECT r.serial, r.slot, COALESCE(p.state, ?), r.at, r.station FROM "
                          "reservations r LEFT JOIN pagers p ON p.serial = r.serial WHERE r.capcode = ?",
                          {PagerStateText(PagerState::kBeingWritten), int64_t(capcode)}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    out.push_back({r[0].value_or(""), int(Number(r[1])), CapcodeHolder::kReserved,
                   PagerStateFromText(r[2].value_or("")), std::time_t(Number(r[3])), r[4].value_or(""), {}, {}, {}});
  }
  rows.clear();
  // Losses come oldest first. A pager that has no row in pagers is shown as merely seen, and
  // taken_by fills the field after the station, which stays empty here.
  if (SqlError e = db.run("SELECT l.serial, l.slot, COALESCE(p.state, ?), l.at, l.taken_by FROM lost_capcodes l "
                          "LEFT JOIN pagers p ON p.serial = l.serial WHERE l.capcode = ? ORDER BY l.at",
                          {PagerStateText(PagerState::kSeen), int64_t(capcode)}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    out.push_back({r[0].value_or(""), int(Number(r[1])), CapcodeHolder::kLost, PagerStateFromText(r[2].value_or("")),
                   std::time_t(Number(r[3])), {}, r[4].value_or(""), {}, {}});
  }
  return Ok(reg);
}

// A cut-off write counts as never ended only while its result still reads "being written"; once
// another result is recorded, it has ended.
bool HistoryEvent::never_ended() const {
  return write_state == "running" || (write_state == "cut off" && result == "being written");
}

// The command name alone does not decide: an event with a write_state is a write, whatever its
// command. Otherwise the name must equal one of the five exactly.
bool HistoryEvent::register_change() const {
  if (!write_state.empty()) return false;
  for (const char* own : {"holder", "state", "release", "identity", "hand-over"})
    if (command == own) return true;
  return false;
}

// An event matches by the serial before or after it, so one that changed a pager's serial shows in
// the history of both. Events at the same second are ordered by id.
RegisterOutcome PagerHistory(Register& reg, const std::string& serial, std::vector<HistoryEvent>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run(std::string("SELECT ") + kEventColumns +
                                   " WHERE e.serial_before = ? OR e.serial_after = ? ORDER BY e.at, e.id",
                               {serial, serial}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) out.push_back(EventFromRow(r));
  RegisterOutcome o = Ok(reg);
  // Whether the pager is known is judged by its events, not by the pagers table: a serial that no
  // event names is answered as unknown.
  if (out.empty()) {
    o.result = RegisterResult::kUnknownPager;
    o.reason = "no pager " + serial + " in the register";
  }
  return o;
}

// Looks only at serial_after, since the image after an event belongs to the serial the pager had
// by then. `image` and `from` are written only on success.
RegisterOutcome ImageAt(Register& reg, const std::string& serial, std::time_t at, Image& image, HistoryEvent* from) {
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  // What the pager held: a verified write's image, or a trusted read's
  // under the serial it answered with.
  if (SqlError e = reg.db->run(std::string("SELECT ") + kEventColumns +
                                   " WHERE e.serial_after = ? AND e.image_after IS NOT NULL AND e.at <= ? AND "
                                   "(e.write_state = 'verified' OR (e.write_state IS NULL AND e.exit_status = 0)) "
                                   "ORDER BY e.at DESC, e.id DESC LIMIT 1",
                               {serial, at == 0 ? std::numeric_limits<int64_t>::max() : int64_t(at)}, &rows))
    return Failure(reg, e);
  RegisterOutcome o = Ok(reg);
  // Only the newest matching event is tried. If its image row is missing or does not decode, the
  // answer is kUnknownPager rather than an older image, which would pass for the pager's contents
  // at that time. The test also ensures that e.image below has a value.
  if (rows.empty() || !Stored(rows[0][10])) {
    o.result = RegisterResult::kUnknownPager;
    o.reason = "no image of pager " + serial + (at ? " at " + LocalTime(at) : std::string()) + " in the register";
    return o;
  }
  HistoryEvent e = EventFromRow(rows[0]);
  image = *e.image;
  // The event is moved out only after its image has been copied to the caller.
  if (from) *from = std::move(e);
  return o;
}

// The query narrows in two steps. individual_holders counts rows, so a pager with capcode 1200 in
// slots 1 and 2 gives 2 and passes the inner test; COUNT(DISTINCT serial) then gives 1 and drops
// it. With a second pager on 1200 the count is 2 and all the rows of both in individual slots are
// listed.
RegisterOutcome DuplicateCapcodes(Register& reg, std::vector<DuplicateCapcode>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  // The list goes into the SQL as text, because one placeholder binds one value and the number of
  // slots varies.
  const std::string slots = SlotList(reg.individual_slots);
  std::vector<SqlRow> rows;
  // Only the capcodes the individual slots hold more than once (kept by
  // triggers) are looked at; one pager holding one in two slots is not two.
  if (SqlError e = reg.db->run("SELECT capcode, serial, slot FROM capcodes WHERE slot IN " + slots +
                                   " AND capcode IN (SELECT capcode FROM capcodes WHERE slot IN " + slots +
                                   " AND capcode IN (SELECT capcode FROM individual_holders WHERE holders > 1)"
                                   " GROUP BY capcode HAVING COUNT(DISTINCT serial) > 1) ORDER BY capcode, serial, slot",
                               {}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    const uint32_t capcode = uint32_t(Number(r[0]));
    // Rows come ordered by capcode, so a value other than the last group's starts a new group;
    // without that order one capcode could be split over several.
    if (out.empty() || out.back().capcode != capcode) out.push_back({capcode, {}});
    out.back().holders.emplace_back(r[1].value_or(""), int(Number(r[2])));
  }
  return Ok(reg);
}

RegisterOutcome ListFree(Register& reg, const NumberRange& range, size_t count, std::vector<uint32_t>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  // What next: would hand out: nothing while the register waits for the
  // earlier writes beside it to be imported.
  if (reg.earlier_writes > 0) {
    // The outcome starts as Ok for its other fields and is then marked, carrying the number of
    // writes still to be imported; `out` stays empty.
    RegisterOutcome o = Ok(reg);
    o.result = RegisterResult::kEarlierWrites;
    o.earlier_writes = reg.earlier_writes;
    return o;
  }
  if (SqlError e = FreeCapcodes(*reg.db, range, {}, {}, count, out)) return Failure(reg, e);
  return Ok(reg);
}

namespace {

// The database's own look at its pages: SQLite's integrity and foreign key
// checks; on PostgreSQL what is cheap (the pages' checksum failures it has
// counted, and amcheck's look at each index where the extension is there).
SqlError CheckPages(Database& db, std::vector<std::string>& problems) {
  if (db.dialect() == Database::Dialect::kSqlite) {
    // One row may hold several lines, under a heading naming the schema.
    if (SqlError e = db.each("PRAGMA integrity_check", {}, [&](const SqlRow& r) {
          const std::string text = r[0].value_or("");
          // Walks the text line by line; with no newline left, `end` is the text's size and the
          // loop stops. For "*** in database main ***" followed by a second line, the first `end`
          // is 24, the heading is skipped, and the second line is read from 25. A lone "ok" adds
          // nothing.
          for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            if (!line.empty() && line != "ok" && line.rfind("*** ", 0) != 0) problems.push_back("damaged: " + line);
          }
          return true;
        }))
      return e;
    // The columns used are the table, its row and the table referred to. The check reads existing
    // rows, whether or not foreign keys are enforced on this connection.
    return db.each("PRAGMA foreign_key_check", {}, [&](const SqlRow& r) {
      problems.push_back("damaged: table " + r[0].value_or("") + " row " + r[1].value_or("") + " refers to a " +
                         r[2].value_or("") + " row that is not there");
      return true;
    });
  }
  if (SqlError e = db.each("SELECT checksum_failures FROM pg_stat_database WHERE datname = current_database()", {},
                           [&](const SqlRow& r) {
                             // The count is NULL where the cluster keeps no page checksums. The
                             // test has to come out false then, because the message below
                             // dereferences r[0].
                             if (Number(r[0]) > 0)
                               problems.push_back("damaged: the server counted " + *r[0] +
                                                  " pages whose checksums fail");
                             return true;
                           }))
    return e;
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT 1 FROM pg_extension WHERE extname = 'amcheck'", {}, &rows)) return e;
  // Without the extension the indexes are not looked at, and that is not reported as a problem.
  if (rows.empty()) return {};
  rows.clear();
  // Limited to btree indexes, the only kind bt_index_check takes, and to the current schema, since
  // the names are passed on without one.
  if (SqlError e = db.run("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am a ON "
                          "a.oid = c.relam JOIN pg_namespace n ON n.oid = c.relnamespace WHERE a.amname = 'btree' "
                          "AND n.nspname = current_schema() ORDER BY c.relname",
                          {}, &rows))
    return e;
  for (const SqlRow& r : rows) {
    std::vector<SqlRow> none;
    if (SqlError e = db.run("SELECT bt_index_check(?::regclass)", {r[0].value_or("")}, &none)) {
      // A failed check is a finding about this one index, so it is noted and the next index
      // follows. Errors of other kinds end the look altogether.
      if (e.kind != SqlError::kDamaged && e.kind != SqlError::kFailed) return e;
      problems.push_back("damaged: index " + r[0].value_or("") + ": " + e.text);
    }
  }
  return {};
}

// A rule of the register's own: a query whose rows are problems, and the
// words for one (empty: the row is sound after all).
struct Rule {
  // Run without parameters; whatever it needs is already in the text.
  std::string sql;
  // A plain function pointer, so the lambdas in kRules can capture nothing and must build their
  // words from the row alone. Its column numbers follow the SELECT list of `sql`.
  std::string (*text)(const SqlRow& r);
};

// NULL is spelled out so that it shows in a message; a column the row does not have gives an empty
// string.
std::string Field(const SqlRow& r, size_t i) { return i < r.size() ? r[i].value_or("NULL") : ""; }

// What the triggers keep of the capcodes, against what the tables hold:
// how many rows of the tables that take capcodes hold capcode `of`.
std::string Takers(const std::string& of) {
  // `of` is pasted in as an SQL expression, such as "t.capcode", and is not a value. The four
  // counts are added up: a capcode in two pager slots and one reservation gives 3. A size above 1
  // means something follows the opening bracket, so a plus sign is due.
  std::string sql = "(";
  for (const char* table : {"capcodes", "reservations", "quarantined_capcodes", "capcode_plan"})
    sql += std::string(sql.size() > 1 ? " + " : "") + "(SELECT COUNT(*) FROM " + table + " WHERE capcode = " + of + ")";
  return sql + ")";
}
// Tests whether the slot's digit occurs in the configured list: with '1,3', slot 3 matches and
// slot 2 does not. It relies on slots being single digits. With no row in config, slot 1 alone is
// individual. The text must keep the exact piece "|| slot": a rule below swaps those 7 characters
// for "|| c.slot", and std::string::replace throws when the piece is not found.
constexpr const char* kIndividualSlot =
    "(COALESCE((SELECT value FROM config WHERE name = 'individual'), '1') LIKE '%' || slot || '%')";

// CheckRegister runs these in order, and their problems are listed in the same order. Most of the
// testing is done in SQL, so that only offending rows are read; the serial rule reads every pager
// and sorts them out in its text function.
const Rule kRules[] = {
    {"SELECT e.id, e.image_before, e.serial_after FROM events e WHERE e.image_before IS NOT NULL AND NOT EXISTS "
     "(SELECT 1 FROM images i WHERE i.hash = e.image_before) ORDER BY e.id",
     [](const SqlRow& r) { return "event " + Field(r, 0) + " (pager " + Field(r, 2) + "): its image " + Field(r, 1) +
                                  " is missing"; }},
    {"SELECT e.id, e.image_after, e.serial_after FROM events e WHERE e.image_after IS NOT NULL AND NOT EXISTS "
     "(SELECT 1 FROM images i WHERE i.hash = e.image_after) ORDER BY e.id",
     [](const SqlRow& r) { return "event " + Field(r, 0) + " (pager " + Field(r, 2) + "): its image " + Field(r, 1) +
                                  " is missing"; }},
    {"SELECT r.capcode, r.serial, r.event, e.write_state FROM reservations r LEFT JOIN events e ON e.id = r.event "
     "WHERE e.id IS NULL OR e.write_state IS NULL OR e.write_state NOT IN ('running', 'cut off') ORDER BY r.capcode",
     [](const SqlRow& r) {
       return "capcode " + Field(r, 0) + " is reserved for pager " + Field(r, 1) + " by event " + Field(r, 2) + ", " +
              (r[3] ? "a write that " + *r[3] + " ended" : std::string("which is missing")) +
              ": neither running nor cut off";
     }},
    // Both dialects match patterns their own way: the serials are tested here.
    {"SELECT serial FROM pagers ORDER BY serial",
     [](const SqlRow& r) {
       // Sound serials answer with an empty string, which CheckRegister skips. "12345678" passes;
       // "1234567" and "1234567A" are reported.
       const std::string serial = Field(r, 0);
       const bool digits = serial.size() == 8 && serial.find_first_not_of("0123456789") == std::string::npos;
       return digits ? std::string() : "pager " + serial + ": its serial is not eight digits";
     }},
    {"SELECT serial, state FROM pagers WHERE state NOT IN ('seen', 'verified', 'write cut off', 'being written') "
     "ORDER BY serial",
     [](const SqlRow& r) { return "pager " + Field(r, 0) + ": its state " + Field(r, 1) + " is none the register has"; }},
    {"SELECT p.serial, p.last_event FROM pagers p WHERE p.last_event IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
     "events e WHERE e.id = p.last_event) ORDER BY p.serial",
     [](const SqlRow& r) { return "pager " + Field(r, 0) + ": its last event " + Field(r, 1) + " is missing"; }},
    {"SELECT c.serial, c.slot, c.capcode FROM capcodes c WHERE c.slot NOT BETWEEN 1 AND 6 OR c.capcode NOT BETWEEN 0 "
     "AND 2097151 ORDER BY c.serial, c.slot",
     [](const SqlRow& r) {
       // BETWEEN includes both ends, so slots 1 and 6 and capcodes 0 and 2097151 (2^21 - 1) pass.
       return "pager " + Field(r, 0) + ": slot " + Field(r, 1) + " capcode " + Field(r, 2) + " is no pager's capcode";
     }},
    {"SELECT c.serial, c.slot FROM capcodes c WHERE NOT EXISTS (SELECT 1 FROM pagers p WHERE p.serial = c.serial) "
     "ORDER BY c.serial, c.slot",
     [](const SqlRow& r) { return "capcode" + Field(r, 1) + " of pager " + Field(r, 0) + ": no such pager"; }},
    // Each kept row against its capcode's rows, and each row against the
    // kept ones, by index: no count of every capcode held in memory.
    {"SELECT t.capcode, t.takers, " + Takers("t.capcode") + " FROM taken_capcodes t WHERE t.takers <> " +
         Takers("t.capcode") + " OR " + Takers("t.capcode") + " = 0 UNION ALL SELECT x.capcode, 0, " +
         Takers("x.capcode") +
         " FROM (SELECT capcode FROM capcodes u WHERE NOT EXISTS (SELECT 1 FROM taken_capcodes t WHERE t.capcode = "
         "u.capcode) UNION SELECT capcode FROM reservations u WHERE NOT EXISTS (SELECT 1 FROM taken_capcodes t WHERE "
         "t.capcode = u.capcode) UNION SELECT capcode FROM quarantined_capcodes u WHERE NOT EXISTS (SELECT 1 FROM "
         "taken_capcodes t WHERE t.capcode = u.capcode) UNION SELECT capcode FROM capcode_plan u WHERE NOT EXISTS "
         "(SELECT 1 FROM taken_capcodes t WHERE t.capcode = u.capcode)) x ORDER BY 1",
     [](const SqlRow& r) {
       // The first half of the query finds kept rows whose count is wrong or whose capcode nothing
       // takes any more. The second finds capcodes with no kept row and reports them as kept by 0;
       // UNION lists such a capcode once even if several tables hold it.
       return "capcode " + Field(r, 0) + ": kept as taken by " + Field(r, 1) + " rows, the tables that take capcodes "
              "hold it in " + Field(r, 2);
     }},
    {"SELECT x.block, COALESCE(b.taken, 0), x.n FROM (SELECT capcode / 4096 AS block, COUNT(*) AS n FROM "
     "taken_capcodes GROUP BY capcode / 4096) x LEFT JOIN capcode_blocks b ON b.block = x.block WHERE b.taken IS NULL "
     "OR b.taken <> x.n UNION ALL SELECT b.block, b.taken, 0 FROM capcode_blocks b WHERE b.taken <> 0 AND NOT EXISTS "
     "(SELECT 1 FROM taken_capcodes t WHERE t.capcode BETWEEN b.block * 4096 AND b.block * 4096 + 4095) ORDER BY 1",
     [](const SqlRow& r) {
       // A block is 4096 capcodes, numbered by integer division: capcode 10000 is in block 2,
       // shown as 8192-12287. The second half of the query finds blocks that claim taken capcodes
       // but have none, which the grouped count cannot show; a block kept as 0 is in order.
       const int64_t block = Number(r[0]);
       return "capcodes " + std::to_string(block * 4096) + "-" + std::to_string(block * 4096 + 4095) +
              ": kept as " + Field(r, 1) + " taken, " + Field(r, 2) + " are";
     }},
    {(std::string("SELECT c.capcode, COALESCE(h.holders, 0), c.n FROM (SELECT capcode, COUNT(*) AS n FROM capcodes "
                  "WHERE ") +
      kIndividualSlot +
      " GROUP BY capcode) c LEFT JOIN individual_holders h ON h.capcode = c.capcode WHERE h.holders IS NULL OR "
      "h.holders <> c.n UNION ALL SELECT h.capcode, h.holders, 0 FROM individual_holders h WHERE NOT EXISTS (SELECT "
      "1 FROM capcodes c WHERE c.capcode = h.capcode AND " +
      std::string(kIndividualSlot).replace(std::string(kIndividualSlot).find("|| slot"), 7, "|| c.slot") +
      ") ORDER BY 1"),
     [](const SqlRow& r) {
       // Counts rows and not pagers, as individual_holders does: one pager with the capcode in two
       // individual slots counts 2.
       return "capcode " + Field(r, 0) + ": kept as held by " + Field(r, 1) + " rows of the individual slots, the "
              "pagers' capcodes have " + Field(r, 2);
     }},
    {"SELECT e.station, e.write_state, COALESCE(s.writes, 0), e.n FROM (SELECT station, write_state, COUNT(*) AS n "
     "FROM events WHERE write_state IS NOT NULL GROUP BY station, write_state) e LEFT JOIN station_writes s ON "
     "s.station = e.station AND s.write_state = e.write_state WHERE s.writes IS NULL OR s.writes <> e.n UNION ALL "
     "SELECT s.station, s.write_state, s.writes, 0 FROM station_writes s WHERE s.writes <> 0 AND NOT EXISTS (SELECT 1 "
     "FROM events e WHERE e.station = s.station AND e.write_state = s.write_state) ORDER BY 1, 2",
     [](const SqlRow& r) {
       // Column 1 is the write state, 2 the kept count and 3 the count from the events. A station
       // and state missing from station_writes reads as kept 0, and a kept 0 without events is no
       // problem.
       return "station " + Field(r, 0) + ": kept as " + Field(r, 2) + " writes that ended " + Field(r, 1) +
              ", its events have " + Field(r, 3);
     }},
};

}  // namespace

// Goes from the pages to the rules to the images, then to the checks kept elsewhere. Findings go
// into `problems` and do not by themselves end the run; an error other than damage does, leaving
// the problems found so far in the list.
RegisterOutcome CheckRegister(Register& reg, std::vector<std::string>& problems) {
  problems.clear();
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  // What a damaged page makes a query fail with is one more problem, not
  // the end of the check.
  auto damage = [&](const SqlError& e) {
    // Answers true when the error has been taken as a finding and the check may go on. Several
    // queries can hit the same damaged page with the same words, so a text already listed is not
    // added again.
    if (e.kind != SqlError::kDamaged) return false;
    const std::string text = "damaged: " + e.text;
    if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
    return true;
  };
  if (SqlError e = CheckPages(db, problems); e && !damage(e)) return Failure(reg, e);
  for (const Rule& rule : kRules) {
    // Problems are added row by row, so those read before a query hits damage are kept, and the
    // next rule still runs.
    if (SqlError e = db.each(rule.sql, {}, [&](const SqlRow& r) {
          if (std::string text = rule.text(r); !text.empty()) problems.push_back(std::move(text));
          return true;
        });
        e && !damage(e))
      return Failure(reg, e);
  }
  // Every image, one at a time.
  if (SqlError e = db.each("SELECT hash, bytes FROM images ORDER BY hash", {}, [&](const SqlRow& r) {
        // The hash is worked out only for bytes that decode. A NULL is treated as an empty string,
        // so it is tested like any other content.
        Image image;
        if (!ImageFromHex(r[1].value_or(""), image) || ContentHash(image) != r[0].value_or(""))
          problems.push_back("image " + r[0].value_or("") + ": its bytes do not match its hash");
        return true;
      });
      e && !damage(e))
    return Failure(reg, e);
  if (SqlError e = CheckDuplicateSerials(db, problems); e && !damage(e)) return Failure(reg, e);
  // This call and the next answer with a RegisterOutcome and not an SqlError, so damage() cannot
  // be applied to them: a failure here ends the check.
  if (RegisterOutcome got = CheckFleet(reg, problems); !got.ok()) return got;
  return CheckCampaigns(reg, problems);
}

// The list is stored as text, {1, 3} as "1,3", the form kIndividualSlot searches. An empty list
// stores an empty string, which is not the same as having no row: the default of slot 1 then no
// longer applies.
RegisterOutcome SetIndividualSlots(Register& reg, const std::vector<int>& slots) {
  if (!reg.open()) return NoRegister(reg);
  std::string value;
  for (int s : slots) value += (value.empty() ? "" : ",") + std::to_string(s);
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  if (SqlError e = reg.db->run("INSERT INTO config (name, value) VALUES ('individual', ?) ON CONFLICT (name) DO "
                               "UPDATE SET value = excluded.value",
                               {value}))
    return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  // Set only after the commit, so the slots in memory never run ahead of those stored when a step
  // above fails.
  reg.individual_slots = slots;
  return Ok(reg);
}

namespace {

// A write the log says succeeded: the pager was verified with what it wrote.
bool ImportedVerifiedWrite(const ImportedEvent& ev) {
  // InsertImportedEvent and TakeNewestEvent both ask this, so the event's write_state and the
  // pager's state follow the same test.
  return (ev.command == "write" || ev.command == "station") && ev.exit_status == 0;
}

// The image read before the event, stored once under its hash (`hash`
// empty for none); a new one is counted.
SqlError StoreImportedImage(Database& db, const ImportedEvent& ev, std::string& hash, ImportCounts& counts) {
  // `hash` is left as the caller set it. ImportEvent passes it empty, and it is later stored as
  // NULL.
  if (!ev.before) return {};
  std::vector<SqlRow> had;
  hash = ContentHash(*ev.before);
  // Looked up before storing, because afterwards the image would be found either way and could not
  // be counted as new.
  if (SqlError e = db.run("SELECT 1 FROM images WHERE hash = ?", {hash}, &had)) return e;
  if (had.empty()) ++counts.images;
  return StoreImage(db, *ev.before, hash);
}

// The event recorded under `id`, unless an earlier import recorded it
// (`imported_before`).
SqlError InsertImportedEvent(Register& reg, const ImportedEvent& ev, const std::string& before,
                             const std::string& after, const std::string& hash, bool& imported_before, int64_t& id) {
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  // An event without an image holds NULL, which equals nothing in SQL; COALESCE turns it into the
  // empty string that `hash` then is. Station and result are not compared, so a row differing only
  // in those counts as the same event.
  if (SqlError e = db.run("SELECT id FROM events WHERE at = ? AND command = ? AND serial_before = ? AND "
                          "serial_after = ? AND COALESCE(image_before, '') = ?",
                          {int64_t(ev.at), ev.command, before, after, hash}, &rows))
    return e;
  imported_before = !rows.empty();
  if (imported_before) return {};
  const bool verified_write = ImportedVerifiedWrite(ev);
  // A failed write gets a NULL write_state, like a read. No image_after is stored, so ImageAt
  // passes over events as they are inserted here; their backup serves as the image before.
  if (SqlError e = db.run("INSERT INTO events (at, station, command, result, exit_status, serial_before, "
                          "serial_after, image_before, write_state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                          {int64_t(ev.at), reg.station, ev.command, ev.result, int64_t(ev.exit_status), before, after,
                           OrNull(hash), verified_write ? SqlValue("verified") : SqlValue()},
                          &rows))
    return e;
  id = rows.empty() ? 0 : Number(rows[0][0]);
  return {};
}

// The pager seen at the event's time: made when new, its first sighting
// moved back when earlier. `newest`: no later sighting is recorded.
SqlError SeePagerAt(Register& reg, const std::string& serial, const ImportedEvent& ev, int64_t id, bool& newest,
                    ImportCounts& counts) {
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT last_seen FROM pagers WHERE serial = ?", {serial}, &rows)) return e;
  // An event at the same second as the last sighting counts as newest, so of two at one time the
  // one handled later wins. With last_seen at 100, an event at 100 is newest and one at 90 is not.
  newest = rows.empty() || Number(rows[0][0]) <= int64_t(ev.at);
  if (rows.empty()) {
    ++counts.pagers;
    return db.run("INSERT INTO pagers (serial, first_seen, last_seen, station, last_event) VALUES (?, ?, ?, ?, ?)",
                  {serial, int64_t(ev.at), int64_t(ev.at), reg.station, id});
  }
  // Only first_seen is touched, and only backwards; last_seen is left to TakeNewestEvent.
  return db.run("UPDATE pagers SET first_seen = CASE WHEN first_seen > ? THEN ? ELSE first_seen END WHERE serial = ?",
                {int64_t(ev.at), int64_t(ev.at), serial});
}

// The newest event of a pager is where it stands: last seen then, and the
// capcodes and state of a row that succeeded. A write that failed may or
// may not have reached the pager: the log does not say, so its state is
// left as it was.
SqlError TakeNewestEvent(Register& reg, const std::string& serial, const ImportedEvent& ev, int64_t id) {
  Database& db = *reg.db;
  // These are updates only, so SeePagerAt must have made the pager's row first.
  if (SqlError e = db.run("UPDATE pagers SET last_seen = ?, last_event = ? WHERE serial = ?",
                          {int64_t(ev.at), id, serial}))
    return e;
  // Capcodes from an event that failed are not taken over, as they may not be what the pager
  // holds.
  if (ev.capcodes && ev.exit_status == 0)
    if (SqlError e = SetCapcodes(db, serial, *ev.capcodes)) return e;
  if (!ImportedVerifiedWrite(ev)) return {};
  return db.run("UPDATE pagers SET state = ?, state_at = ?, state_station = ?, write_event = ? WHERE serial = ?",
                {PagerStateText(PagerState::kVerified), int64_t(ev.at), reg.station, id, serial});
}

// The order matters: the image is stored before the event that names its hash, and the event
// before the pager whose last_event is its id.
SqlError ImportEvent(Register& reg, const ImportedEvent& ev, ImportCounts& counts) {
  std::string hash;
  if (SqlError e = StoreImportedImage(*reg.db, ev, hash, counts)) return e;
  // Put into one form before the lookup, so that the same event gives the same serials on a second
  // import.
  const std::string before = Known(ev.serial_before) ? ev.serial_before : "unknown";
  const std::string after = Known(ev.serial_after) ? ev.serial_after : "unknown";
  bool imported_before = false;
  int64_t id = 0;
  if (SqlError e = InsertImportedEvent(reg, ev, before, after, hash, imported_before, id)) return e;
  // Left before anything is counted or the pager is touched; this is what makes a repeated import
  // change nothing for an event already there.
  if (imported_before) return {};
  ++counts.events;
  // The serial after the event is preferred, being the one the pager carries from then on. If the
  // result is empty, the event stays recorded without a pager.
  const std::string serial = Known(after) ? after : Known(before) ? before : std::string();
  if (serial.empty()) return {};
  bool newest = false;
  if (SqlError e = SeePagerAt(reg, serial, ev, id, newest, counts)) return e;
  return newest ? TakeNewestEvent(reg, serial, ev, id) : SqlError{};
}

}  // namespace

RegisterOutcome ImportEvents(Register& reg, std::vector<ImportedEvent> events, ImportCounts& counts) {
  counts = {};
  if (!reg.open()) return NoRegister(reg);
  // Stable, so events of the same second keep the order they were given in; together with the test
  // in SeePagerAt, the last of them decides where the pager stands.
  std::stable_sort(events.begin(), events.end(),
                   [](const ImportedEvent& a, const ImportedEvent& b) { return a.at < b.at; });
  // One transaction spans all the events. A failure returns before the commit, and `counts` may
  // then hold numbers for events that were not kept.
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  for (const ImportedEvent& ev : events)
    if (SqlError e = ImportEvent(reg, ev, counts)) return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return Ok(reg);
}

}  // namespace t726
