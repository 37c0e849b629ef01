#include "register/pager_search.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "register/database.h"
#include "register/register_rows.h"

namespace t726 {
namespace {

struct OrderRow {
  PagerSearch::Order order;
  const char* name;
  const char* column;
};
constexpr OrderRow kOrders[] = {
    {PagerSearch::Order::kSerial, "serial", "p.serial"},
    {PagerSearch::Order::kState, "state", "p.state"},
    {PagerSearch::Order::kLastSeen, "last_seen", "p.last_seen"},
    {PagerSearch::Order::kStation, "station", "p.station"},
};

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A LIKE pattern that matches `text` anywhere, its own % _ and \ as themselves.
std::string Containing(const std::string& text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

}  // namespace

bool PagerOrderFromName(const std::string& name, PagerSearch::Order& order) {
  for (const OrderRow& r : kOrders) {
    if (name == r.name) {
      order = r.order;
      return true;
    }
  }
  return false;
}

const char* PagerOrderName(PagerSearch::Order order) {
  for (const OrderRow& r : kOrders)
    if (r.order == order) return r.name;
  return "serial";
}

PagerCursor CursorOf(const PagerSummary& pager, PagerSearch::Order order) {
  const PagerRecord& p = pager.pager;
  switch (order) {
    case PagerSearch::Order::kSerial: return {p.serial, p.serial};
    case PagerSearch::Order::kState: return {PagerStateText(p.state), p.serial};
    case PagerSearch::Order::kLastSeen: return {std::to_string(p.last_seen), p.serial};
    case PagerSearch::Order::kStation: return {p.station, p.serial};
  }
  return {p.serial, p.serial};
}

RegisterOutcome SearchPagers(Register& reg, const PagerSearch& search, PagerSearchPage& out) {
  out = {};
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  std::string where;
  std::vector<SqlValue> params;
  if (AllDigits(search.text)) {
    // A prefix of the serial as a range, so the key's index serves it.
    std::string above = search.text;
    above.back() = char(above.back() + 1);
    where = "((p.serial >= ? AND p.serial < ?)";
    params = {search.text, above};
    if (search.text.size() <= 7) {
      where += " OR p.serial IN (SELECT serial FROM capcodes WHERE capcode = ?)";
      params.emplace_back(int64_t(std::stoll(search.text)));
    }
    where += ")";
  } else if (!search.text.empty()) {
    // Any part of the serial, or of the holder's name or unit.
    where = "(LOWER(p.serial) LIKE LOWER(?) ESCAPE '\\' OR p.serial IN (SELECT serial FROM holders WHERE "
            "LOWER(name) LIKE LOWER(?) ESCAPE '\\' OR LOWER(unit) LIKE LOWER(?) ESCAPE '\\'))";
    params = {Containing(search.text), Containing(search.text), Containing(search.text)};
  }
  const OrderRow* order = &kOrders[0];
  for (const OrderRow& r : kOrders)
    if (r.order == search.order) order = &r;
  const bool by_serial = search.order == PagerSearch::Order::kSerial;
  // The key of the order: the column and the serial, as one row value.
  const std::string key = by_serial ? std::string("p.serial") : std::string("(") + order->column + ", p.serial)";
  auto cursor_params = [&](const PagerCursor& c, std::vector<SqlValue>& into) {
    if (!by_serial) {
      if (search.order == PagerSearch::Order::kLastSeen) {
        into.emplace_back(int64_t(std::atoll(c.key.c_str())));
      } else {
        into.emplace_back(c.key);
      }
    }
    into.emplace_back(c.serial);
  };
  const std::string marks = by_serial ? "?" : "(?, ?)";
  auto and_where = [&where](const std::string& more) {
    return where.empty() ? " WHERE " + more : " WHERE " + where + " AND " + more;
  };
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT COUNT(*) FROM pagers p" + (where.empty() ? std::string() : " WHERE " + where),
                          params, &rows))
    return Failure(reg, e);
  out.total = rows.empty() ? 0 : size_t(Number(rows[0][0]));
  rows.clear();
  // Forward from `after` in the order asked, or backward from `before`
  // (then turned round).
  const bool backward = search.before.has_value();
  const bool descending = search.descending != backward;
  std::string filter = where.empty() ? std::string() : " WHERE " + where;
  std::vector<SqlValue> page = params;
  if (search.after || search.before) {
    filter = and_where(key + (descending ? " < " : " > ") + marks);
    cursor_params(search.after ? *search.after : *search.before, page);
  }
  const std::string direction = descending ? " DESC" : "";
  std::string order_by = std::string(" ORDER BY ") + order->column + direction;
  if (!by_serial) order_by += ", p.serial" + direction;
  page.emplace_back(int64_t(search.limit));
  if (SqlError e = db.run("SELECT " + SummaryColumns() +
                              " FROM pagers p LEFT JOIN events e ON e.id = p.last_event LEFT JOIN holders h ON "
                              "h.serial = p.serial" +
                              filter + order_by + " LIMIT ?",
                          page, &rows))
    return Failure(reg, e);
  if (backward) std::reverse(rows.begin(), rows.end());
  std::map<std::string, size_t> at;
  std::string serial_marks;
  std::vector<SqlValue> serials;
  for (const SqlRow& r : rows) {
    PagerSummary s;
    SummaryFromRow(r, s);
    const PagerRecord& p = s.pager;
    at[p.serial] = out.pagers.size();
    serial_marks += serial_marks.empty() ? "?" : ", ?";
    serials.emplace_back(p.serial);
    out.pagers.push_back(std::move(s));
  }
  if (serials.empty()) {
    out.before = search.before ? 0 : search.after ? out.total : 0;
    return Ok(reg);
  }
  // Where the page stands: the matches before its first row.
  rows.clear();
  std::vector<SqlValue> count = params;
  cursor_params(CursorOf(out.pagers.front(), search.order), count);
  if (SqlError e = db.run("SELECT COUNT(*) FROM pagers p" +
                              and_where(key + (search.descending ? " > " : " < ") + marks),
                          count, &rows))
    return Failure(reg, e);
  out.before = rows.empty() ? 0 : size_t(Number(rows[0][0]));
  rows.clear();
  if (SqlError e = db.run("SELECT serial, slot, capcode FROM capcodes WHERE serial IN (" + serial_marks + ")", serials,
                          &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    auto it = at.find(r[0].value_or(""));
    const int64_t slot = Number(r[1]);
    if (it == at.end() || slot < 1 || slot > kCapcodeSlots) continue;
    PagerRecord& p = out.pagers[it->second].pager;
    p.capcodes[size_t(slot - 1)] = uint32_t(Number(r[2]));
    p.has_capcodes = true;
  }
  return Ok(reg);
}

namespace {

// Every station that recorded an event, in order: one index look-up per
// station rather than a scan of every event.
SqlError StationNames(Database& db, std::vector<std::string>& out) {
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("WITH RECURSIVE s(station) AS (SELECT MIN(station) FROM events UNION ALL SELECT (SELECT "
                          "MIN(e.station) FROM events e WHERE e.station > s.station) FROM s WHERE s.station IS NOT "
                          "NULL) SELECT station FROM s WHERE station IS NOT NULL",
                          {}, &rows))
    return e;
  for (const SqlRow& r : rows) out.push_back(r[0].value_or(""));
  return {};
}

}  // namespace

RegisterOutcome StationsActivity(Register& reg, std::time_t now, std::vector<StationActivity>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  const int64_t midnight = int64_t(std::mktime(&tm));
  std::vector<std::string> names;
  if (SqlError e = StationNames(db, names)) return Failure(reg, e);
  for (const std::string& name : names) {
    StationActivity a;
    a.station = name;
    std::vector<SqlRow> rows;
    if (SqlError e = db.run("SELECT at, command, result, serial_after FROM events WHERE station = ? ORDER BY at DESC, "
                            "id DESC LIMIT 1",
                            {name}, &rows))
      return Failure(reg, e);
    if (!rows.empty()) {
      a.last_at = Number(rows[0][0]);
      a.last_command = rows[0][1].value_or("");
      a.last_result = rows[0][2].value_or("");
      a.last_serial = rows[0][3].value_or("");
    }
    rows.clear();
    if (SqlError e = db.run("SELECT SUM(CASE WHEN write_state = 'verified' THEN 1 ELSE 0 END), SUM(CASE WHEN "
                            "exit_status <> 0 OR write_state = 'cut off' THEN 1 ELSE 0 END), MIN(CASE WHEN write_state = "
                            "'verified' THEN at END) FROM events WHERE station = ? AND at >= ?",
                            {name, midnight}, &rows))
      return Failure(reg, e);
    if (!rows.empty()) {
      a.writes_today = int(Number(rows[0][0]));
      a.failures_today = int(Number(rows[0][1]));
      if (a.writes_today > 0 && rows[0][2]) {
        // At least an hour, so the day's first pager does not read as a rate.
        const double hours = std::max(1.0, double(int64_t(now) - Number(rows[0][2])) / 3600.0);
        a.pagers_per_hour = std::round(10.0 * a.writes_today / hours) / 10.0;
      }
    }
    out.push_back(std::move(a));
  }
  return Ok(reg);
}

RegisterOutcome StationEvents(Register& reg, const std::string& station, size_t limit,
                              std::vector<HistoryEvent>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run("SELECT id, at, station, command, result, exit_status, serial_before, serial_after, "
                               "write_state FROM events WHERE station = ? ORDER BY at DESC, id DESC LIMIT ?",
                               {station, int64_t(limit)}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) out.push_back(EventFromRow(r));
  return Ok(reg);
}

RegisterOutcome ReadRegisterFigures(Register& reg, RegisterFigures& out) {
  out = {};
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT state, COUNT(*) FROM pagers GROUP BY state ORDER BY state", {}, &rows))
    return Failure(reg, e);
  // Every state, so a monitoring system sees a 0 rather than no series.
  for (PagerState s : {PagerState::kSeen, PagerState::kVerified, PagerState::kWriteCutOff, PagerState::kBeingWritten})
    out.pagers_by_state.emplace_back(PagerStateText(s), 0);
  for (const SqlRow& r : rows) {
    const std::string state = PagerStateText(PagerStateFromText(r[0].value_or("")));
    for (auto& [name, count] : out.pagers_by_state)
      if (name == state) count += Number(r[1]);
  }
  // Counted as the events come (kept by triggers), not over every event.
  rows.clear();
  if (SqlError e = db.run("SELECT station, write_state, writes FROM station_writes WHERE writes > 0 ORDER BY station, "
                          "write_state",
                          {}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) out.writes.push_back({r[0].value_or(""), r[1].value_or(""), Number(r[2])});
  return Ok(reg);
}

RegisterOutcome CountFree(Register& reg, const NumberRange& range, int64_t& free) {
  free = 0;
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  const int64_t first = range.first, last = range.last, step = std::max<uint32_t>(range.step, 1);
  // Taken as next: sees it: held in any slot, reserved by a write, kept
  // by a lost pager or given by the plan (taken_capcodes, kept by
  // triggers). Whole blocks of 4,096 are counted from capcode_blocks, the
  // ends one by one; a stepped range counts the capcodes on its steps.
  SqlError e;
  if (step == 1) {
    const int64_t whole_first = (first + 4095) / 4096, whole_last = (last + 1) / 4096 - 1;
    if (whole_first <= whole_last) {
      e = reg.db->run("SELECT (SELECT COALESCE(SUM(taken), 0) FROM capcode_blocks WHERE block BETWEEN ? AND ?) + "
                      "(SELECT COUNT(*) FROM taken_capcodes WHERE capcode BETWEEN ? AND ?) + (SELECT COUNT(*) FROM "
                      "taken_capcodes WHERE capcode BETWEEN ? AND ?)",
                      {whole_first, whole_last, first, whole_first * 4096 - 1, (whole_last + 1) * 4096, last}, &rows);
    } else {
      e = reg.db->run("SELECT COUNT(*) FROM taken_capcodes WHERE capcode BETWEEN ? AND ?", {first, last}, &rows);
    }
  } else {
    e = reg.db->run("SELECT COUNT(*) FROM taken_capcodes WHERE capcode BETWEEN ? AND ? AND (capcode - ?) % ? = 0",
                    {first, last, first, step}, &rows);
  }
  if (e) return Failure(reg, e);
  free = (last - first) / step + 1 - (rows.empty() ? 0 : Number(rows[0][0]));
  return Ok(reg);
}

}  // namespace t726
