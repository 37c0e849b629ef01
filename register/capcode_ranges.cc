#include "register/capcode_ranges.h"

#include <algorithm>

#include "register/register_rows.h"

namespace t726 {

std::string SerialList() {
  // Two places, so a statement can say "serial NOT IN (?, ?)" always.
  return "(?, ?)";
}
std::vector<SqlValue> SerialParams(const std::vector<std::string>& serials) {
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

// Every capcode of FIRST-LAST held by a pager not in `mine` or reserved for
// one, ascending (a capcode may come twice). Each table is read in its
// index's order, so nothing is sorted.
SqlError TakenIn(Database& db, uint32_t first, uint32_t last, const std::vector<std::string>& mine,
                 std::vector<int64_t>& taken) {
  std::vector<SqlValue> params = {int64_t(first), int64_t(last)};
  for (const SqlValue& v : SerialParams(mine)) params.push_back(v);
  // A lost, broken or retired pager's capcodes and the plan's are taken as
  // well: each is kept for the pager or the holder it belongs to.
  constexpr int kTables = 4;
  std::vector<int64_t> lists[kTables];
  const char* tables[kTables] = {"capcodes", "reservations", "quarantined_capcodes", "capcode_plan"};
  for (int t = 0; t < kTables; ++t) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run(std::string("SELECT capcode FROM ") + tables[t] +
                                " WHERE capcode BETWEEN ? AND ? AND serial NOT IN " + SerialList() + " ORDER BY capcode",
                            params, &rows))
      return e;
    lists[t].reserve(rows.size());
    for (const SqlRow& r : rows) lists[t].push_back(Number(r[0]));
  }
  taken.clear();
  for (const std::vector<int64_t>& list : lists) {
    const size_t middle = taken.size();
    taken.insert(taken.end(), list.begin(), list.end());
    std::inplace_merge(taken.begin(), taken.begin() + std::ptrdiff_t(middle), taken.end());
  }
  return {};
}

}  // namespace

SqlError FreeCapcodes(Database& db, const NumberRange& range, const std::vector<std::string>& mine,
                      const std::set<uint32_t>& also_taken, size_t count, std::vector<uint32_t>& out) {
  // A window at a time: the search stops at the first window with enough
  // free capcodes, so a long range costs what its used start costs.
  constexpr uint64_t kWindow = 1 << 12;  // capcodes of the range per window
  const uint64_t step = range.step ? range.step : 1;
  for (uint64_t lo = range.first; lo <= range.last && out.size() < count; lo += kWindow * step) {
    const uint32_t hi = uint32_t(std::min<uint64_t>(range.last, lo + (kWindow - 1) * step));
    std::vector<int64_t> taken;
    if (SqlError e = TakenIn(db, uint32_t(lo), hi, mine, taken)) return e;
    size_t t = 0;
    for (uint64_t c = lo; c <= hi && out.size() < count; c += step) {
      while (t < taken.size() && taken[t] < int64_t(c)) ++t;
      if (t < taken.size() && taken[t] == int64_t(c)) continue;
      if (also_taken.count(uint32_t(c))) continue;
      out.push_back(uint32_t(c));
    }
  }
  return {};
}

}  // namespace t726
