#include "register/capcode_ranges.h"

#include <algorithm>
#include <optional>

#include "register/register_rows.h"

namespace t726 {

std::string OwnSerialPlaceholders() {
  // Two places, so a statement can say "serial NOT IN (?, ?)" always.
  return "(?, ?)";
}
std::vector<SqlValue> OwnSerialValues(const std::vector<std::string>& serials) {
  std::vector<SqlValue> out;
  for (size_t i = 0; i < 2; ++i) out.push_back(i < serials.size() ? serials[i] : serials.empty() ? "" : serials[0]);
  return out;
}

std::string SlotList(const std::vector<int>& slots) {
  std::string out = "(";
  for (size_t i = 0; i < slots.size(); ++i) out += (i ? ", " : "") + std::to_string(slots[i]);
  return out + ")";
}

namespace {

// The rows that take a capcode: a pager holds it (in any slot), a write
// (running or cut off) has it reserved, a lost, broken or retired pager
// keeps it, the plan gives it.
constexpr const char* kTakingTables[] = {"capcodes", "reservations", "quarantined_capcodes", "capcode_plan"};

// "NOT EXISTS (... capcode = EXPR AND serial NOT IN (?, ?)) AND ..." over
// every taking table: EXPR's parameters, then the serials, per table.
std::string NoneTakes(const std::string& expr, const std::vector<SqlValue>& expr_params,
                      const std::vector<std::string>& own_serials, std::vector<SqlValue>& params) {
  std::string sql;
  for (const char* table : kTakingTables) {
    sql += std::string(sql.empty() ? "" : " AND ") + "NOT EXISTS (SELECT 1 FROM " + table + " WHERE capcode = " + expr +
           " AND serial NOT IN " + OwnSerialPlaceholders() + ")";
    params.insert(params.end(), expr_params.begin(), expr_params.end());
    for (const SqlValue& v : OwnSerialValues(own_serials)) params.push_back(v);
  }
  return sql;
}

}  // namespace

SqlError CapcodeFreeFor(Database& db, uint32_t capcode, const std::vector<std::string>& own_serials, bool& free) {
  std::vector<SqlValue> params;
  const std::string none = NoneTakes("?", {int64_t(capcode)}, own_serials, params);
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT 1 WHERE " + none, params, &rows)) return e;
  free = !rows.empty();
  return {};
}

namespace {

// The gap query: after `from` (taken), the lowest capcode of the range that
// is taken with the next one of the range free; that next one, or nothing.
// One ordered walk of the tables' capcode indexes from `from`, which the
// range's mark keeps short. SQLite is faster walking the merged indexes
// and looking the next capcode up in each; PostgreSQL at setting each
// capcode beside the next one taken (a window over the merged index
// scans). Both stop at the first gap.
SqlError NextGapByLookups(Database& db, const NumberRange& range, uint32_t from,
                          const std::vector<std::string>& own_serials,
                          std::optional<uint32_t>& gap) {
  gap.reset();
  if (uint64_t(from) + range.step > range.last) return {};
  const int64_t top = int64_t(range.last) - int64_t(range.step);
  std::vector<SqlValue> params = {int64_t(range.step)};
  std::string taken;
  for (const char* table : kTakingTables) {
    taken += std::string(taken.empty() ? "" : " UNION ALL ") + "SELECT capcode FROM " + table +
             " WHERE capcode >= ? AND capcode <= ? AND serial NOT IN " + OwnSerialPlaceholders();
    params.push_back(int64_t(from));
    params.push_back(top);
    for (const SqlValue& v : OwnSerialValues(own_serials)) params.push_back(v);
  }
  params.push_back(int64_t(range.first));
  params.push_back(int64_t(range.step));
  const std::string none = NoneTakes("t.capcode + ?", {int64_t(range.step)}, own_serials, params);
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT t.capcode + ? FROM (" + taken + ") t WHERE (t.capcode - ?) % ? = 0 AND " + none +
                              " ORDER BY t.capcode LIMIT 1",
                          params, &rows))
    return e;
  if (!rows.empty()) gap = uint32_t(Number(rows[0][0]));
  return {};
}

SqlError NextGapByNeighbours(Database& db, const NumberRange& range, uint32_t from,
                             const std::vector<std::string>& own_serials, std::optional<uint32_t>& gap) {
  gap.reset();
  if (uint64_t(from) + range.step > range.last) return {};
  std::vector<SqlValue> params = {int64_t(range.step)};
  std::string taken;
  for (const char* table : kTakingTables) {
    taken += std::string(taken.empty() ? "" : " UNION ALL ") + "SELECT capcode FROM " + table +
             " WHERE capcode >= ? AND capcode <= ? AND serial NOT IN " + OwnSerialPlaceholders();
    params.push_back(int64_t(from));
    params.push_back(int64_t(range.last));
    for (const SqlValue& v : OwnSerialValues(own_serials)) params.push_back(v);
  }
  for (int64_t v : {int64_t(range.first), int64_t(range.step), int64_t(range.step), int64_t(range.step),
                    int64_t(range.last)})
    params.push_back(v);
  // Each taken capcode of the range beside the next one taken (a capcode
  // taken twice is its own next): the first with room after it.
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT capcode + ? FROM (SELECT capcode, LEAD(capcode) OVER (ORDER BY capcode) AS after "
                          "FROM (" + taken + ") t WHERE (capcode - ?) % ? = 0) w "
                          "WHERE (after IS NULL OR after > capcode + ?) AND capcode + ? <= ? ORDER BY capcode LIMIT 1",
                          params, &rows))
    return e;
  if (!rows.empty()) gap = uint32_t(Number(rows[0][0]));
  return {};
}

SqlError NextGap(Database& db, const NumberRange& range, uint32_t from, const std::vector<std::string>& own_serials,
                 std::optional<uint32_t>& gap) {
  return db.dialect() == Database::Dialect::kSqlite ? NextGapByLookups(db, range, from, own_serials, gap)
                                                    : NextGapByNeighbours(db, range, from, own_serials, gap);
}

// The capcode of the range at or above `n`.
uint64_t OnRange(const NumberRange& range, uint64_t n) {
  if (n <= range.first) return range.first;
  const uint64_t steps = (n - range.first + range.step - 1) / range.step;
  return range.first + steps * range.step;
}

SqlError ReadMark(Database& db, const NumberRange& range, uint64_t& mark) {
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT mark FROM range_marks WHERE first = ? AND last = ? AND step = ?",
                          {int64_t(range.first), int64_t(range.last), int64_t(range.step)}, &rows))
    return e;
  mark = OnRange(range, rows.empty() ? range.first : uint64_t(std::max<int64_t>(0, Number(rows[0][0]))));
  return {};
}

// Capcodes of the range below `mark` that `own_serials` takes itself and no other
// pager does: the pager's own, which the walk from the mark cannot see.
SqlError OwnBelow(Database& db, const NumberRange& range, uint64_t mark, const std::vector<std::string>& own_serials,
                  std::set<uint32_t>& own) {
  // No serials of its own: the rows under '' (the plan's unassigned ones)
  // are free to it, as the walk's own look-ups have them.
  if (mark <= range.first) return {};
  for (const char* table : kTakingTables) {
    std::vector<SqlValue> params = {int64_t(range.first), int64_t(mark) - 1};
    for (const SqlValue& v : OwnSerialValues(own_serials)) params.push_back(v);
    std::vector<SqlRow> rows;
    if (SqlError e = db.run(std::string("SELECT capcode FROM ") + table +
                                " WHERE capcode >= ? AND capcode <= ? AND serial IN " + OwnSerialPlaceholders(),
                            params, &rows))
      return e;
    for (const SqlRow& r : rows) {
      const uint32_t c = uint32_t(Number(r[0]));
      if (!range.holds(c)) continue;
      bool free = false;
      if (SqlError e = CapcodeFreeFor(db, c, own_serials, free)) return e;
      if (free) own.insert(c);
    }
  }
  return {};
}

// The range's holes below its mark that no other pager takes; those taken
// again are dropped when `drop_taken` (in a write transaction).
SqlError FreeHoles(Database& db, const NumberRange& range, const std::vector<std::string>& own_serials, bool drop_taken,
                   std::set<uint32_t>& free_holes) {
  const std::vector<SqlValue> key = {int64_t(range.first), int64_t(range.last), int64_t(range.step)};
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT capcode FROM range_holes WHERE first = ? AND last = ? AND step = ? ORDER BY capcode",
                          key, &rows))
    return e;
  for (const SqlRow& r : rows) {
    const uint32_t c = uint32_t(Number(r[0]));
    bool free = false;
    if (SqlError e = CapcodeFreeFor(db, c, own_serials, free)) return e;
    if (free) {
      free_holes.insert(c);
    } else if (drop_taken) {
      std::vector<SqlValue> params = key;
      params.push_back(int64_t(c));
      if (SqlError e = db.run("DELETE FROM range_holes WHERE first = ? AND last = ? AND step = ? AND capcode = ?",
                              params))
        return e;
    }
  }
  return {};
}

// Capcodes are counted taken a block at a time (capcode_blocks, kept by
// triggers with taken_capcodes): the walk from `from` steps over every
// block that is taken to its end, whoever takes it, so a long taken start
// costs a few block look-ups, not a walk of every capcode in it.
constexpr int64_t kBlock = 4096;

SqlError PastTakenBlocks(Database& db, const NumberRange& range, uint64_t& from) {
  while (from <= range.last) {
    const int64_t block = int64_t(from) / kBlock, end = block * kBlock + kBlock - 1;
    std::vector<SqlRow> rows;
    if (SqlError e = db.run("SELECT COUNT(*) FROM taken_capcodes WHERE capcode BETWEEN ? AND ?", {int64_t(from), end},
                            &rows))
      return e;
    if (rows.empty() || Number(rows[0][0]) < end - int64_t(from) + 1) return {};
    // Taken to the block's end: on from the first block after it that is
    // not taken whole.
    rows.clear();
    if (SqlError e = db.run("SELECT MIN(b.block) FROM (SELECT CAST(? AS BIGINT) AS block UNION ALL SELECT f.block + 1 FROM "
                            "capcode_blocks f WHERE f.block >= ? AND f.taken = ? AND NOT EXISTS (SELECT 1 FROM "
                            "capcode_blocks n WHERE n.block = f.block + 1 AND n.taken = ?)) b WHERE NOT EXISTS "
                            "(SELECT 1 FROM capcode_blocks w WHERE w.block = b.block AND w.taken = ?)",
                            {block + 1, block + 1, kBlock, kBlock, kBlock}, &rows))
      return e;
    if (rows.empty() || !rows[0][0]) return {};
    from = OnRange(range, uint64_t(Number(rows[0][0]) * kBlock));
  }
  return {};
}

}  // namespace

SqlError FreeCapcodes(Database& db, const NumberRange& given, const std::vector<std::string>& own_serials,
                      const std::set<uint32_t>& also_taken, size_t count, std::vector<uint32_t>& out,
                      bool keep_mark) {
  out.clear();
  NumberRange range = given;
  if (range.step == 0) range.step = 1;
  uint64_t mark = range.first;
  if (SqlError e = ReadMark(db, range, mark)) return e;
  // Every capcode below `from` is taken: by some pager (the pager's own
  // among them, found below), or below the mark but for its holes.
  uint64_t from = mark;
  if (SqlError e = PastTakenBlocks(db, range, from)) return e;
  std::set<uint32_t> found;
  if (SqlError e = FreeHoles(db, range, own_serials, keep_mark, found)) return e;
  if (SqlError e = OwnBelow(db, range, from, own_serials, found)) return e;
  for (auto it = found.begin(); it != found.end();) it = also_taken.count(*it) ? found.erase(it) : std::next(it);
  // From the mark up: a capcode nobody else takes, or the gap after the run
  // of taken ones it starts.
  std::optional<uint64_t> low_water;  // the lowest capcode at or above the mark no other pager takes
  size_t above = 0;
  for (uint64_t c = from; c <= range.last && above < count;) {
    bool free = false;
    if (SqlError e = CapcodeFreeFor(db, uint32_t(c), own_serials, free)) return e;
    if (!free) {
      std::optional<uint32_t> gap;
      if (SqlError e = NextGap(db, range, uint32_t(c), own_serials, gap)) return e;
      if (!gap) break;
      c = *gap;
      continue;
    }
    if (!low_water) low_water = c;
    if (!also_taken.count(uint32_t(c))) {
      found.insert(uint32_t(c));
      ++above;
    }
    c += range.step;
  }
  for (uint32_t c : found) {
    if (out.size() == count) break;
    out.push_back(c);
  }
  if (!keep_mark) return {};
  // Every capcode of the range below the new mark but its holes is taken by
  // some pager.
  const uint64_t new_mark = low_water ? *low_water : uint64_t(range.last) + 1;
  if (new_mark <= mark) return {};
  return db.run("INSERT INTO range_marks (first, last, step, mark) VALUES (?, ?, ?, ?) ON CONFLICT (first, last, step) "
                "DO UPDATE SET mark = excluded.mark",
                {int64_t(range.first), int64_t(range.last), int64_t(range.step), int64_t(new_mark)});
}

}  // namespace t726
