#include "register/pager_serials.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "register/register_rows.h"

namespace t726 {
namespace {

// A pager row the register has seen on a chip: any event of it but a write
// that was refused before EWEN and only meant to give it this serial (a
// refusal may also have put "unknown" in place of the serial it meant).
constexpr const char* kHeld =
    "EXISTS (SELECT 1 FROM events e WHERE e.serial_before = p.serial OR (e.serial_after = p.serial AND "
    "COALESCE(e.write_state, '') <> 'refused'))";

bool EightDigits(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Two stored images that differ in bytes 0-254 (byte 255 is the pager's
// own: it may change it).
bool DifferentImages(Database& db, const std::string& a, const std::string& b) {
  if (a == b) return false;
  std::vector<SqlRow> rows;
  if (db.run("SELECT hash, bytes FROM images WHERE hash IN (?, ?)", {a, b}, &rows) || rows.size() != 2) return true;
  const std::string x = rows[0][1].value_or(""), y = rows[1][1].value_or("");
  return x.size() < 510 || y.size() < 510 || x.compare(0, 510, y, 0, 510) != 0;
}

}  // namespace

std::string SerialText(uint32_t serial) { return BoundedNumberText(serial, kSerialBounds); }

SqlError SerialHolder(Database& db, const std::string& serial, std::optional<SerialHeld>& out) {
  out.reset();
  std::vector<SqlRow> rows;
  if (SqlError e = db.run(std::string("SELECT p.serial, p.last_seen, p.station, p.state FROM pagers p WHERE "
                                      "p.serial = ? AND ") +
                              kHeld,
                          {serial}, &rows))
    return e;
  if (rows.empty()) return {};
  out = SerialHeld{rows[0][0].value_or(""), std::time_t(Number(rows[0][1])), rows[0][2].value_or(""),
                   rows[0][3].value_or("")};
  return {};
}

SqlError FreeSerial(Database& db, const NumberRange& range, std::optional<std::string>& out) {
  out.reset();
  // In windows, lowest first: a range whose start many pagers hold is
  // walked without reading them all at once.
  constexpr size_t kWindow = 4096;
  const uint64_t step = range.step == 0 ? 1 : range.step;
  uint64_t candidate = range.first;
  while (candidate <= range.last) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run(std::string("SELECT p.serial FROM pagers p WHERE p.serial BETWEEN ? AND ? AND ") + kHeld +
                                " ORDER BY p.serial LIMIT " + std::to_string(kWindow),
                            {SerialText(uint32_t(candidate)), SerialText(range.last)}, &rows))
      return e;
    bool found = false;
    for (const SqlRow& r : rows) {
      const std::string s = r[0].value_or("");
      if (!EightDigits(s)) continue;
      const uint64_t held = std::stoull(s);
      if (held < candidate) continue;
      if (held > candidate) {
        found = true;
        break;
      }
      candidate += step;
      if (candidate > range.last) break;
    }
    if (found || rows.size() < kWindow) break;
  }
  if (candidate <= range.last) out = SerialText(uint32_t(candidate));
  return {};
}

namespace {

// One line of what shows a serial on two chips: given to a chip (`held`
// the serial the chip spelt before, '' for none), or found holding another
// image than the one left `left_at` at `left_station`. Kept as facts, so
// the times are told in the reader's own zone.
struct EvidenceLine {
  std::time_t at = 0;
  std::string station;
  bool given = true;
  std::string held;
  std::time_t left_at = 0;
  std::string left_station;
  bool operator==(const EvidenceLine& o) const {
    return at == o.at && station == o.station && given == o.given && held == o.held && left_at == o.left_at &&
           left_station == o.left_station;
  }
};
using Evidence = std::map<std::string, std::vector<EvidenceLine>>;

std::string EvidenceText(const EvidenceLine& l) {
  const std::string where = LocalTime(l.at) + " at " + l.station;
  if (l.given) return where + ": given to a chip that held " + (l.held.empty() ? "no serial" : "serial " + l.held);
  return where + ": it held another image than the one left " + LocalTime(l.left_at) + " at " + l.left_station +
         ", with no write between";
}

// The events that tell of a serial's chips, oldest first: verified writes
// with the serial the chip held before (bytes 104-107 of the image read
// first), trusted reads, writes that found an image, and the identity
// events. The chip's bytes are looked up event by event: joined, a few
// hundred serials' events make PostgreSQL read every image.
constexpr const char* kChipEvents =
    "SELECT e.id, e.at, e.station, e.command, e.result, e.serial_before, e.serial_after, e.write_state, "
    "e.image_before, e.image_after, (SELECT SUBSTR(b.bytes, 209, 8) FROM images b WHERE b.hash = e.image_before) "
    "FROM events e WHERE (e.command = 'identity' OR e.write_state = 'verified' OR "
    "(e.write_state IS NULL AND e.image_after IS NOT NULL) OR (e.write_state IS NOT NULL AND e.write_state "
    "<> 'refused' AND e.image_before IS NOT NULL))";

// The serials' story told by their events, one event at a time, oldest
// first. A serial's story reads only the events that name it (before or
// after) and the writes whose chip spelt it before (chip_serials), so any
// set of serials can be worked out from their own events alone.
class ChipsSeen {
 public:
  explicit ChipsSeen(Database& db) : db_(db) {}

  void take(const SqlRow& r) {
    const std::time_t at = std::time_t(Number(r[1]));
    const std::string station = r[2].value_or(""), command = r[3].value_or(""), text = r[4].value_or("");
    const std::string before = r[5].value_or(""), after = r[6].value_or(""), state = r[7].value_or("");
    const std::string image_before = r[8].value_or(""), image_after = r[9].value_or("");
    if (command == "identity") {
      // A clone says this chip is that pager's (a new chip in its case): it
      // takes the serial over from the chips before it.
      if (text.rfind("clone", 0) == 0 && Known(after)) {
        Seen& s = serials_[after];
        if (!s.chips.empty()) s.chips.erase(s.chips.begin(), s.chips.end() - 1);
      }
      return;
    }
    const bool write = !state.empty();
    // A write or read that found another image than the serial's last one,
    // at another station, with no write between: a second chip.
    const std::string& found = write ? image_before : image_after;
    const std::string held_as = write ? before : after;
    if (Known(held_as) && !found.empty()) {
      Seen& s = serials_[held_as];
      if (!s.image.empty() && station != s.image_station && DifferentImages(db_, found, s.image))
        s.evidence.push_back({at, station, false, "", s.image_at, s.image_station});
    }
    if (!Known(after)) return;
    if (write && state == "verified") {
      // The serial the chip's own bytes spelt before the write.
      const std::string t = r[10].value_or("");
      const std::string held = t.size() == 8 ? t.substr(6, 2) + t.substr(4, 2) + t.substr(2, 2) + t.substr(0, 2) : "";
      // No image read first (an imported row without its backup): untold.
      if (!t.empty() && held != after) {
        serials_[after].chips.push_back({at, station, true, EightDigits(held) ? held : "", 0, ""});
        // That chip's old serial is on one chip fewer.
        if (EightDigits(held)) {
          Seen& old = serials_[held];
          if (!old.chips.empty()) old.chips.pop_back();
          old.image.clear();
        }
      }
    }
    if (write && state != "verified") return;
    Seen& s = serials_[after];
    s.image = image_after;
    s.image_station = station;
    s.image_at = at;
  }

  // What shows `serial` on two chips; empty when nothing does.
  std::vector<EvidenceLine> evidence(const std::string& serial) const {
    auto it = serials_.find(serial);
    if (it == serials_.end()) return {};
    const Seen& s = it->second;
    std::vector<EvidenceLine> out = s.chips.size() > 1 ? s.chips : std::vector<EvidenceLine>();
    out.insert(out.end(), s.evidence.begin(), s.evidence.end());
    return out;
  }

 private:
  struct Seen {
    std::vector<EvidenceLine> chips;  // the writes that gave a chip this serial
    std::string image;                // what its last verified write or read left
    std::string image_station;
    std::time_t image_at = 0;
    std::vector<EvidenceLine> evidence;
  };
  Database& db_;
  std::map<std::string, Seen> serials_;
};

std::string Marks(size_t n) {
  std::string out = "(";
  for (size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out + ")";
}

// A few hundred serials a statement: each is named three times.
constexpr size_t kChunk = 500;

// What the events alone say of `serials` (the serials with something to
// show only).
SqlError FromEvents(Database& db, const std::vector<std::string>& serials, Evidence& out) {
  out.clear();
  if (serials.empty()) return {};
  const std::string list = Marks(serials.size());
  const std::vector<SqlValue> params(serials.begin(), serials.end());
  // One index lookup each, merged here in the events' order: as one
  // statement (an OR, or a list of ids) a few hundred serials' events make
  // PostgreSQL read every event.
  std::map<int64_t, SqlRow> by_id;
  for (const std::string& which : {std::string(" AND e.serial_after IN ") + list,
                                   std::string(" AND e.serial_before IN ") + list,
                                   std::string(" AND e.id IN (SELECT event FROM chip_serials WHERE serial IN ") + list +
                                       ")"}) {
    std::vector<SqlRow> got;
    if (SqlError e = db.run(std::string(kChipEvents) + which, params, &got)) return e;
    for (SqlRow& r : got) by_id.emplace(Number(r[0]), std::move(r));
  }
  std::vector<SqlRow> rows;
  rows.reserve(by_id.size());
  for (auto& [id, r] : by_id) rows.push_back(std::move(r));
  ChipsSeen seen(db);
  for (const SqlRow& r : rows) seen.take(r);
  for (const std::string& s : serials)
    if (std::vector<EvidenceLine> lines = seen.evidence(s); !lines.empty()) out[s] = std::move(lines);
  return {};
}

// What is kept, of the serials `where` picks ("" for all).
SqlError ReadKept(Database& db, const std::string& where, const std::vector<SqlValue>& params, Evidence& out) {
  return db.each("SELECT serial, at, station, held, left_at, left_station FROM duplicate_serials " + where +
                     " ORDER BY serial, line",
                 params, [&](const SqlRow& r) {
                   EvidenceLine l{std::time_t(Number(r[1])), r[2].value_or(""), bool(r[3]), r[3].value_or(""),
                                  std::time_t(Number(r[4])), r[5].value_or("")};
                   out[r[0].value_or("")].push_back(std::move(l));
                   return true;
                 });
}

SqlError ReadDue(Database& db, std::vector<std::string>& due) {
  return db.each("SELECT serial FROM duplicate_serials_due ORDER BY serial", {}, [&](const SqlRow& r) {
    due.push_back(r[0].value_or(""));
    return true;
  });
}

// Calls `chunk` with the serials the events name, a few hundred at a time,
// in the database's order, never all of them in memory at once.
SqlError EachSerialChunk(Database& db, const std::function<SqlError(const std::vector<std::string>&)>& chunk) {
  const std::string n = std::to_string(kChunk);
  const std::string sql =
      "SELECT x FROM (SELECT DISTINCT serial_after AS x FROM events WHERE serial_after > ? ORDER BY serial_after "
      "LIMIT " + n + ") a UNION SELECT x FROM (SELECT DISTINCT serial_before AS x FROM events WHERE serial_before > ? "
      "ORDER BY serial_before LIMIT " + n + ") b UNION SELECT x FROM (SELECT DISTINCT serial AS x FROM chip_serials "
      "WHERE serial > ? ORDER BY serial LIMIT " + n + ") c ORDER BY x LIMIT " + n;
  for (std::string after;;) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run(sql, {after, after, after}, &rows)) return e;
    if (rows.empty()) return {};
    std::vector<std::string> serials;
    for (const SqlRow& r : rows)
      if (Known(r[0].value_or(""))) serials.push_back(r[0].value_or(""));
    after = rows.back()[0].value_or("");
    if (SqlError e = chunk(serials)) return e;
    if (rows.size() < kChunk) return {};
  }
}

std::vector<DuplicateSerial> Told(const Evidence& evidence) {
  std::vector<DuplicateSerial> out;
  for (const auto& [serial, lines] : evidence) {
    DuplicateSerial d{serial, {}};
    for (const EvidenceLine& l : lines) d.evidence.push_back(EvidenceText(l));
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

RegisterOutcome DuplicateSerials(Register& reg, std::vector<DuplicateSerial>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  // What is due first: a write that keeps its serials up between the two
  // reads leaves them right in what is kept.
  std::vector<std::string> due;
  if (SqlError e = ReadDue(db, due)) return Failure(reg, e);
  Evidence evidence;
  if (SqlError e = ReadKept(db, "", {}, evidence)) return Failure(reg, e);
  for (const std::string& s : due) evidence.erase(s);
  for (size_t at = 0; at < due.size(); at += kChunk) {
    Evidence found;
    const std::vector<std::string> chunk(due.begin() + long(at), due.begin() + long(std::min(due.size(), at + kChunk)));
    if (SqlError e = FromEvents(db, chunk, found)) return Failure(reg, e);
    evidence.merge(found);
  }
  out = Told(evidence);
  return Ok(reg);
}

RegisterOutcome DuplicateSerialsFromEvents(Register& reg, std::vector<DuplicateSerial>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  Evidence evidence;
  if (SqlError e = EachSerialChunk(*reg.db, [&](const std::vector<std::string>& serials) {
        Evidence found;
        if (SqlError failed = FromEvents(*reg.db, serials, found)) return failed;
        evidence.merge(found);
        return SqlError{};
      }))
    return Failure(reg, e);
  out = Told(evidence);
  return Ok(reg);
}

SqlError KeepDuplicateSerials(Database& db) {
  std::vector<std::string> due;
  if (SqlError e = ReadDue(db, due)) return e;
  if (due.empty()) return {};
  // Should this fail, the serials stay due and readers work them out from
  // the events: the write it rides on goes through all the same.
  if (SqlError e = db.run("SAVEPOINT keep_duplicates")) return e;
  SqlError failed;
  for (size_t at = 0; at < due.size() && !failed; at += kChunk) {
    const std::vector<std::string> chunk(due.begin() + long(at), due.begin() + long(std::min(due.size(), at + kChunk)));
    Evidence found;
    std::vector<SqlValue> params(chunk.begin(), chunk.end());
    const std::string list = Marks(chunk.size());
    if ((failed = FromEvents(db, chunk, found))) break;
    if ((failed = db.run("DELETE FROM duplicate_serials WHERE serial IN " + list, params))) break;
    for (const auto& [serial, lines] : found) {
      for (size_t i = 0; i < lines.size() && !failed; ++i) {
        const EvidenceLine& l = lines[i];
        failed = db.run("INSERT INTO duplicate_serials (serial, line, at, station, held, left_at, left_station) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)",
                        {serial, int64_t(i), int64_t(l.at), l.station, l.given ? SqlValue(l.held) : SqlValue(),
                         l.given ? SqlValue() : SqlValue(int64_t(l.left_at)),
                         l.given ? SqlValue() : SqlValue(l.left_station)});
      }
      if (failed) break;
    }
    if (!failed) failed = db.run("DELETE FROM duplicate_serials_due WHERE serial IN " + list, params);
  }
  if (failed) db.run("ROLLBACK TO SAVEPOINT keep_duplicates");
  db.run("RELEASE SAVEPOINT keep_duplicates");
  return failed;
}

// The serials whose events could show them on two chips, worked out from
// the events alone by grouped passes the database does (a serial in none
// has nothing to show): seen at two stations as the serial after, or as
// the serial before; named by an event that changed it (whose stations
// the passes by one column would not join); given to a chip holding
// another serial more than once. Each in the serial's index order: no
// sort held in memory.
const char* const kMaybeTwoChips[] = {
    "SELECT serial_after FROM events WHERE serial_after IS NOT NULL GROUP BY serial_after HAVING MIN(station) <> "
    "MAX(station)",
    "SELECT serial_before FROM events WHERE serial_before IS NOT NULL GROUP BY serial_before HAVING MIN(station) <> "
    "MAX(station)",
    "SELECT serial_before FROM events WHERE serial_before IS NOT NULL AND (serial_after IS NULL OR serial_after <> "
    "serial_before) UNION SELECT serial_after FROM events WHERE serial_after IS NOT NULL AND (serial_before IS NULL "
    "OR serial_after <> serial_before)",
    "SELECT e.serial_after FROM events e JOIN images b ON b.hash = e.image_before WHERE e.write_state = 'verified' "
    "AND e.serial_after IS NOT NULL AND SUBSTR(b.bytes, 215, 2) || SUBSTR(b.bytes, 213, 2) || SUBSTR(b.bytes, 211, 2) "
    "|| SUBSTR(b.bytes, 209, 2) <> e.serial_after GROUP BY e.serial_after HAVING COUNT(*) > 1",
};

SqlError CheckDuplicateSerials(Database& db, std::vector<std::string>& problems) {
  std::vector<std::string> due_list;
  if (SqlError e = ReadDue(db, due_list)) return e;
  const std::set<std::string> due(due_list.begin(), due_list.end());
  Evidence kept;
  if (SqlError e = ReadKept(db, "", {}, kept)) return e;
  // Worked out again: the serials that may have something to show, and
  // every serial something is kept of.
  std::set<std::string> serials;
  for (const char* sql : kMaybeTwoChips)
    if (SqlError e = db.each(sql, {}, [&](const SqlRow& r) {
          if (Known(r[0].value_or(""))) serials.insert(r[0].value_or(""));
          return true;
        }))
      return e;
  for (const auto& [serial, lines] : kept) serials.insert(serial);
  std::vector<std::string> chunk;
  for (auto it = serials.begin(); it != serials.end();) {
    chunk.clear();
    for (; it != serials.end() && chunk.size() < kChunk; ++it) chunk.push_back(*it);
    Evidence found;
    if (SqlError e = FromEvents(db, chunk, found)) return e;
    for (const std::string& s : chunk) {
      auto k = kept.find(s);
      auto f = found.find(s);
      const bool same = (k == kept.end() && f == found.end()) ||
                        (k != kept.end() && f != found.end() && k->second == f->second);
      if (!same && !due.count(s))
        problems.push_back("serial " + s + ": what is kept of the chips it was seen on disagrees with its events");
    }
  }
  return {};
}

}  // namespace t726
