#include "register/pager_search.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "register/database.h"
#include "register/register_rows.h"

namespace t726 {
namespace {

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
    where = " WHERE (p.serial >= ? AND p.serial < ?)";
    params = {search.text, above};
    if (search.text.size() <= 7) {
      where += " OR p.serial IN (SELECT serial FROM capcodes WHERE capcode = ?)";
      params.emplace_back(int64_t(std::stoll(search.text)));
    }
  } else if (!search.text.empty()) {
    where = " WHERE LOWER(p.serial) LIKE LOWER(?) ESCAPE '\\'";
    params = {Containing(search.text)};
  }
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT COUNT(*) FROM pagers p" + where, params, &rows)) return Failure(reg, e);
  out.total = rows.empty() ? 0 : size_t(Number(rows[0][0]));
  rows.clear();
  const char* column = "p.serial";
  for (const OrderRow& r : kOrders)
    if (r.order == search.order) column = r.column;
  const std::string direction = search.descending ? " DESC" : "";
  std::string order = std::string(" ORDER BY ") + column + direction;
  if (search.order != PagerSearch::Order::kSerial) order += ", p.serial" + direction;
  std::vector<SqlValue> page = params;
  page.emplace_back(int64_t(search.limit));
  page.emplace_back(int64_t(search.offset));
  if (SqlError e = db.run("SELECT p.serial, p.first_seen, p.last_seen, p.station, p.frequency, p.state, p.state_at, "
                          "p.state_station, e.command, e.result, e.at FROM pagers p LEFT JOIN events e ON e.id = "
                          "p.last_event" +
                              where + order + " LIMIT ? OFFSET ?",
                          page, &rows))
    return Failure(reg, e);
  std::map<std::string, size_t> at;
  std::string marks;
  std::vector<SqlValue> serials;
  for (const SqlRow& r : rows) {
    PagerSummary s;
    PagerRecord& p = s.pager;
    p.serial = r[0].value_or("");
    p.first_seen = Number(r[1]);
    p.last_seen = Number(r[2]);
    p.station = r[3].value_or("");
    p.frequency = r[4].value_or("");
    p.state = PagerStateFromText(r[5].value_or(""));
    p.state_at = Number(r[6]);
    p.state_station = r[7].value_or("");
    s.last_command = r[8].value_or("");
    s.last_result = r[9].value_or("");
    s.last_at = Number(r[10]);
    at[p.serial] = out.pagers.size();
    marks += marks.empty() ? "?" : ", ?";
    serials.emplace_back(p.serial);
    out.pagers.push_back(std::move(s));
  }
  if (serials.empty()) return Ok(reg);
  rows.clear();
  if (SqlError e = db.run("SELECT serial, slot, capcode FROM capcodes WHERE serial IN (" + marks + ")", serials,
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

RegisterOutcome StationsActivity(Register& reg, std::time_t now, std::vector<StationActivity>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  const int64_t midnight = int64_t(std::mktime(&tm));
  std::vector<SqlRow> rows;
  // The last event of each station: its highest id.
  if (SqlError e = db.run("SELECT e.station, e.at, e.command, e.result, e.serial_after FROM events e JOIN (SELECT "
                          "station, MAX(id) AS id FROM events GROUP BY station) l ON l.id = e.id ORDER BY e.station",
                          {}, &rows))
    return Failure(reg, e);
  std::map<std::string, size_t> index;
  for (const SqlRow& r : rows) {
    StationActivity a;
    a.station = r[0].value_or("");
    a.last_at = Number(r[1]);
    a.last_command = r[2].value_or("");
    a.last_result = r[3].value_or("");
    a.last_serial = r[4].value_or("");
    index[a.station] = out.size();
    out.push_back(std::move(a));
  }
  rows.clear();
  if (SqlError e = db.run("SELECT station, SUM(CASE WHEN write_state = 'verified' THEN 1 ELSE 0 END), SUM(CASE WHEN "
                          "exit_status <> 0 THEN 1 ELSE 0 END), MIN(CASE WHEN write_state = 'verified' THEN at END) "
                          "FROM events WHERE at >= ? GROUP BY station",
                          {midnight}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    auto it = index.find(r[0].value_or(""));
    if (it == index.end()) continue;
    StationActivity& a = out[it->second];
    a.writes_today = int(Number(r[1]));
    a.failures_today = int(Number(r[2]));
    if (a.writes_today > 0 && r[3]) {
      // At least an hour, so the day's first pager does not read as a rate.
      const double hours = std::max(1.0, double(int64_t(now) - Number(r[3])) / 3600.0);
      a.pagers_per_hour = std::round(10.0 * a.writes_today / hours) / 10.0;
    }
  }
  return Ok(reg);
}

RegisterOutcome StationEvents(Register& reg, const std::string& station, size_t limit,
                              std::vector<HistoryEvent>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run("SELECT id, at, station, command, result, exit_status, serial_before, serial_after, "
                               "write_state FROM events WHERE station = ? ORDER BY id DESC LIMIT ?",
                               {station, int64_t(limit)}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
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
    out.push_back(std::move(e));
  }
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
  rows.clear();
  if (SqlError e = db.run("SELECT station, write_state, COUNT(*) FROM events WHERE write_state IS NOT NULL GROUP BY "
                          "station, write_state ORDER BY station, write_state",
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
  // Taken: held in any slot, reserved by a write, or quarantined from a
  // lost pager; only those on the range's steps count.
  if (SqlError e = reg.db->run("SELECT COUNT(*) FROM (SELECT capcode FROM capcodes WHERE capcode BETWEEN ? AND ? "
                               "UNION SELECT capcode FROM reservations WHERE capcode BETWEEN ? AND ? "
                               "UNION SELECT capcode FROM quarantined_capcodes WHERE capcode BETWEEN ? AND ?) t "
                               "WHERE (capcode - ?) % ? = 0",
                               {first, last, first, last, first, last, first, step}, &rows))
    return Failure(reg, e);
  free = (last - first) / step + 1 - (rows.empty() ? 0 : Number(rows[0][0]));
  return Ok(reg);
}

}  // namespace t726
