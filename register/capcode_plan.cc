#include "register/capcode_plan.h"

#include <map>
#include <set>

#include "register/capcode_ranges.h"
#include "register/database.h"
#include "register/fleet.h"
#include "register/number_range.h"
#include "register/register_rows.h"

namespace t726 {
namespace {

constexpr const char* kColumns[] = {"serial", "holder", "unit", "slot", "capcode", "group"};
enum Column { kSerial, kHolder, kUnit, kSlot, kCapcode, kGroup, kColumnCount };

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Who a row is for, in a change's words.
std::string Whose(const PlanRow& r) {
  if (!r.serial.empty()) return "pager " + r.serial;
  return "holder " + Quoted(r.holder) + (r.unit.empty() ? "" : " (" + Quoted(r.unit) + ")");
}

std::string Key(const PlanRow& r) {
  return (r.serial.empty() ? "h:" + r.holder + "\x1f" + r.unit : "s:" + r.serial) + "\x1f" + std::to_string(r.slot);
}

std::string CapcodeWords(const PlanRow& r) {
  return std::to_string(r.capcode) + (r.group.empty() ? "" : " (group " + Quoted(r.group) + ")");
}

}  // namespace

bool ParseCsv(const std::string& text, std::vector<CsvRecord>& records, std::string& error) {
  records.clear();
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 1;
  while (i < text.size()) {
    CsvRecord record;
    record.line = line;
    std::string field;
    bool quoted_field = false;
    for (;;) {
      if (i < text.size() && text[i] == '"' && field.empty() && !quoted_field) {
        quoted_field = true;
        const int starts = line;
        for (++i;; ++i) {
          if (i >= text.size()) {
            error = "line " + std::to_string(starts) + ": a quoted field never ends";
            return false;
          }
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              ++i;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i];
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          error = "line " + std::to_string(line) + ": text after a quoted field";
          return false;
        }
        continue;
      }
      if (i >= text.size() || text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
          (text[i] == '\r' && i + 1 == text.size())) {
        record.fields.push_back(field);
        if (i < text.size()) i += text[i] == '\r' ? 2 : 1;
        ++line;
        break;
      }
      if (text[i] == ',') {
        record.fields.push_back(field);
        field.clear();
        quoted_field = false;
        ++i;
        continue;
      }
      field += text[i++];
    }
    // A blank line is no record.
    if (!(record.fields.size() == 1 && record.fields[0].empty() && !quoted_field)) records.push_back(std::move(record));
  }
  return true;
}

std::string CsvField(const std::string& text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

RegisterOutcome LoadPlan(Register& reg, std::vector<PlanRow>& rows) {
  rows.clear();
  RegisterOutcome out;
  out.location = reg.location;
  if (!reg.open()) {
    out.result = RegisterResult::kUnavailable;
    out.reason = "cannot open (no such file)";
    return out;
  }
  std::vector<SqlRow> got;
  if (SqlError e = reg.db->run("SELECT serial, holder, unit, slot, capcode, group_name FROM capcode_plan ORDER BY line",
                               {}, &got))
    return Failure(reg, e);
  for (const SqlRow& r : got) {
    rows.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or(""), int(Number(r[3])),
                    uint32_t(Number(r[4])), r[5].value_or("")});
  }
  return out;
}

RegisterOutcome ExportPlan(Register& reg, std::string& csv, size_t* count) {
  std::vector<PlanRow> rows;
  RegisterOutcome out = LoadPlan(reg, rows);
  if (!out.ok()) return out;
  if (count) *count = rows.size();
  csv = "serial,holder,unit,slot,capcode,group\n";
  for (const PlanRow& r : rows) {
    csv += CsvField(r.serial) + "," + CsvField(r.holder) + "," + CsvField(r.unit) + "," + std::to_string(r.slot) + "," +
           std::to_string(r.capcode) + "," + CsvField(r.group) + "\n";
  }
  return out;
}

namespace {

RegisterOutcome BadLines(const Register& reg, const std::string& name, size_t count) {
  RegisterOutcome out = Ok(reg);
  out.result = RegisterResult::kBadInput;
  out.reason = name + ": " + std::to_string(count) + " bad line" + (count == 1 ? "" : "s") + ", nothing changed";
  return out;
}

}  // namespace

RegisterOutcome CheckPlan(Register& reg, const std::string& name, const std::string& text,
                          std::vector<PlanLine>& given, std::vector<std::string>& problems) {
  given.clear();
  problems.clear();
  RegisterOutcome out;
  out.location = reg.location;
  auto refuse = [&] { return BadLines(reg, name, problems.size()); };
  auto bad = [&](int line, const std::string& why) {
    problems.push_back(name + ":" + std::to_string(line) + ": " + why);
  };
  std::vector<CsvRecord> records;
  std::string error;
  if (!ParseCsv(text, records, error)) {
    problems.push_back(name + ":" + error.substr(5));
    return refuse();
  }
  if (records.empty()) {
    bad(1, "no header (serial,holder,unit,slot,capcode,group)");
    return refuse();
  }
  // The header names the columns, in any order; each once.
  int where[kColumnCount];
  for (int& w : where) w = -1;
  for (size_t k = 0; k < records[0].fields.size(); ++k) {
    std::string h = records[0].fields[k];
    while (!h.empty() && h.back() == ' ') h.pop_back();
    while (!h.empty() && h.front() == ' ') h.erase(0, 1);
    int c = 0;
    while (c < kColumnCount && h != kColumns[c]) ++c;
    if (c == kColumnCount) {
      bad(records[0].line, "unknown column " + Quoted(h) + " (the columns are serial,holder,unit,slot,capcode,group)");
    } else if (where[c] >= 0) {
      bad(records[0].line, "column " + Quoted(h) + " twice");
    } else {
      where[c] = int(k);
    }
  }
  for (int c = 0; c < kColumnCount; ++c)
    if (where[c] < 0) bad(records[0].line, std::string("no column ") + kColumns[c]);
  if (!problems.empty()) return refuse();
  if (!reg.open()) {
    out.result = RegisterResult::kUnavailable;
    out.reason = "cannot open (no such file)";
    return out;
  }

  // Each line by itself, then the lines against each other.
  std::map<std::string, std::pair<uint32_t, int>> group_capcode;  // name -> capcode, line
  for (size_t n = 1; n < records.size(); ++n) {
    const CsvRecord& rec = records[n];
    if (rec.fields.size() != records[0].fields.size()) {
      bad(rec.line, std::to_string(rec.fields.size()) + " fields, the header has " +
                        std::to_string(records[0].fields.size()));
      continue;
    }
    auto field = [&](Column c) { return rec.fields[size_t(where[c])]; };
    PlanLine g{rec.line, {}, field(kCapcode), false, {}};
    PlanRow& r = g.row;
    const size_t before = problems.size();
    r.serial = field(kSerial);
    if (uint32_t n8 = 0; !r.serial.empty())
      if (std::string why = ParseBoundedNumber(r.serial, kSerialBounds, n8); !why.empty()) bad(rec.line, "serial " + why);
    r.holder = field(kHolder);
    r.unit = field(kUnit);
    r.group = field(kGroup);
    for (auto [value, what] : {std::pair{&r.holder, "holder"}, {&r.unit, "unit"}, {&r.group, "group"}})
      if (std::string why = FleetTextProblem(*value, true); !why.empty()) bad(rec.line, std::string(what) + " " + why);
    std::string slot = field(kSlot);
    if (slot.rfind("capcode", 0) == 0) slot.erase(0, 7);
    if (slot.size() == 1 && slot[0] >= '1' && slot[0] <= '6') {
      r.slot = slot[0] - '0';
    } else {
      bad(rec.line, "unknown slot " + Quoted(field(kSlot)) + " (1 to 6)");
    }
    const std::string& c = g.capcode_text;
    if (c.rfind("next:", 0) == 0) {
      g.next = true;
      if (std::string why = ParseRange(c.substr(5), kCapcodeBounds, g.range); !why.empty())
        bad(rec.line, "capcode next: " + why);
    } else if (!c.empty() && c.find_first_not_of("0123456789") == std::string::npos) {
      if (std::string why = ParseBoundedNumber(c, kCapcodeBounds, r.capcode); !why.empty())
        bad(rec.line, "capcode " + why);
    } else if (c.empty()) {
      bad(rec.line, "no capcode");
    } else {
      // A group's name: this row carries that group.
      if (!r.group.empty() && r.group != c)
        bad(rec.line, "capcode " + Quoted(c) + " and group " + Quoted(r.group) + " name two groups");
      r.group = c;
    }
    if (problems.size() == before && !r.group.empty() && !g.next && r.capcode != 0) {
      auto [it, fresh] = group_capcode.try_emplace(r.group, r.capcode, rec.line);
      if (!fresh && it->second.first != r.capcode)
        bad(rec.line, "group " + Quoted(r.group) + " is capcode " + std::to_string(it->second.first) + " on line " +
                          std::to_string(it->second.second) + ", here " + std::to_string(r.capcode));
    }
    if (problems.size() == before) given.push_back(std::move(g));
  }
  // Groups named by name only take the file's capcode, or the register's.
  for (PlanLine& g : given) {
    if (g.row.group.empty() || g.row.capcode != 0 || g.next) continue;
    if (auto it = group_capcode.find(g.row.group); it != group_capcode.end()) {
      g.row.capcode = it->second.first;
      continue;
    }
    GroupRow known;
    if (FindGroupNamed(reg, g.row.group, known).ok()) {
      g.row.capcode = known.capcode;
      group_capcode[g.row.group] = {known.capcode, g.line};
    } else {
      bad(g.line, "capcode " + Quoted(g.row.group) + " is no group's name, here or in the register");
    }
  }
  // A group of the file under another capcode in the register.
  for (const auto& [group, at] : group_capcode) {
    GroupRow known;
    if (FindGroupNamed(reg, group, known).ok() && known.capcode != at.first)
      bad(at.second, "group " + Quoted(group) + " is capcode " + std::to_string(known.capcode) +
                         " in the register, here " + std::to_string(at.first));
  }
  std::map<std::string, int> slot_of_serial;
  std::map<uint32_t, int> individual;
  auto is_individual = [&](int slot) {
    for (int s : reg.individual_slots)
      if (s == slot) return true;
    return false;
  };
  for (const PlanLine& g : given) {
    const PlanRow& r = g.row;
    if (!r.serial.empty()) {
      auto [it, fresh] = slot_of_serial.try_emplace(r.serial + "/" + std::to_string(r.slot), g.line);
      if (!fresh)
        bad(g.line, "pager " + r.serial + " has capcode" + std::to_string(r.slot) + " on line " +
                        std::to_string(it->second) + " already");
    }
    if (r.group.empty() && !g.next && is_individual(r.slot)) {
      auto [it, fresh] = individual.try_emplace(r.capcode, g.line);
      if (!fresh)
        bad(g.line, "individual capcode " + std::to_string(r.capcode) + " is on line " + std::to_string(it->second) +
                        " already");
    }
  }
  if (!problems.empty()) {
    std::stable_sort(problems.begin(), problems.end(), [&](const std::string& a, const std::string& b) {
      return std::atoi(a.c_str() + name.size() + 1) < std::atoi(b.c_str() + name.size() + 1);
    });
    return refuse();
  }
  return out;
}

RegisterOutcome ImportPlan(Register& reg, const std::string& name, const std::string& text, bool dry_run,
                           PlanImport& result) {
  result = {};
  std::vector<PlanLine> given;
  RegisterOutcome out = CheckPlan(reg, name, text, given, result.problems);
  if (!out.ok()) return out;
  auto refuse = [&] { return BadLines(reg, name, result.problems.size()); };
  auto bad = [&](int line, const std::string& why) {
    result.problems.push_back(name + ":" + std::to_string(line) + ": " + why);
  };
  Database& db = *reg.db;
  // The file's groups by name, each with the first line that names it.
  std::map<std::string, std::pair<uint32_t, int>> group_capcode;
  for (const PlanLine& g : given)
    if (!g.next && !g.row.group.empty()) group_capcode.try_emplace(g.row.group, g.row.capcode, g.line);

  // All of it in one transaction; a dry run's is rolled back.
  std::vector<PlanRow> old;
  if (RegisterOutcome loaded = LoadPlan(reg, old); !loaded.ok()) return loaded;
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  if (SqlError e = db.run("DELETE FROM capcode_plan")) return Failure(reg, e);
  std::set<uint32_t> in_file;
  for (const PlanLine& g : given)
    if (!g.next) in_file.insert(g.row.capcode);
  for (PlanLine& g : given) {
    if (!g.next) continue;
    std::vector<uint32_t> got;
    std::vector<std::string> own_serials;
    if (!g.row.serial.empty()) own_serials.push_back(g.row.serial);
    if (SqlError e = FreeCapcodes(db, g.range, own_serials, in_file, 1, got)) return Failure(reg, e);
    if (got.empty()) {
      bad(g.line, "no capcode of " + RangeText(g.range) + " is free");
      continue;
    }
    g.row.capcode = got[0];
    in_file.insert(got[0]);
  }
  if (!result.problems.empty()) return refuse();
  // In one go, the fastest way the database has (COPY on PostgreSQL).
  std::vector<std::vector<SqlValue>> load;
  for (const PlanLine& g : given) {
    const PlanRow& r = g.row;
    load.push_back({int64_t(load.size() + 1), r.serial, r.holder, r.unit, int64_t(r.slot), int64_t(r.capcode), r.group});
    result.rows.push_back(r);
  }
  if (SqlError e = db.load("capcode_plan", {"line", "serial", "holder", "unit", "slot", "capcode", "group_name"}, load))
    return Failure(reg, e);
  // What changes, row by row.
  std::map<std::string, const PlanRow*> was;
  for (const PlanRow& r : old) was[Key(r)] = &r;
  std::set<std::string> seen;
  for (const PlanRow& r : result.rows) {
    const std::string key = Key(r);
    seen.insert(key);
    auto it = was.find(key);
    if (it == was.end()) {
      result.changes.push_back(Whose(r) + " capcode" + std::to_string(r.slot) + ": " + CapcodeWords(r) + " (new)");
    } else if (!(*it->second == r)) {
      const PlanRow& o = *it->second;
      std::string change = Whose(r) + " capcode" + std::to_string(r.slot) + ": ";
      if (o.capcode != r.capcode || o.group != r.group) change += CapcodeWords(o) + " -> " + CapcodeWords(r);
      if (o.holder != r.holder || o.unit != r.unit)
        change += std::string(o.capcode != r.capcode || o.group != r.group ? ", " : "") + "holder " +
                  Quoted(o.holder) + ", " + Quoted(o.unit) + " -> " + Quoted(r.holder) + ", " + Quoted(r.unit);
      result.changes.push_back(change);
    }
  }
  for (const PlanRow& o : old)
    if (!seen.count(Key(o)))
      result.changes.push_back(Whose(o) + " capcode" + std::to_string(o.slot) + ": " + CapcodeWords(o) + " (gone)");
  // The holders of the pagers it names, and its groups' names.
  std::map<std::string, std::pair<std::string, std::string>> holder_of;
  for (const PlanRow& r : result.rows)
    if (!r.serial.empty() && !r.holder.empty()) holder_of.try_emplace(r.serial, r.holder, r.unit);
  for (const auto& [serial, h] : holder_of) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run("SELECT h.name, h.unit, p.serial FROM pagers p LEFT JOIN holders h ON h.serial = p.serial "
                            "WHERE p.serial = ?",
                            {serial}, &rows))
      return Failure(reg, e);
    if (rows.empty()) continue;  // a pager not yet seen gets its holder when it is
    if (rows[0][0] == h.first && rows[0][1] == h.second) continue;
    if (SqlError e = db.run("INSERT INTO holders (serial, name, unit, since, station) VALUES (?, ?, ?, ?, ?) ON "
                            "CONFLICT (serial) DO UPDATE SET name = excluded.name, unit = excluded.unit, since = "
                            "excluded.since, station = excluded.station",
                            {serial, h.first, h.second, int64_t(reg.now()), reg.station}))
      return Failure(reg, e);
    if (SqlError e = AddPagerEvent(reg, serial, "holder", Quoted(h.first) + ", unit " + Quoted(h.second) + " (plan)"))
      return Failure(reg, e);
    result.changes.push_back("pager " + serial + ": holder " + Quoted(h.first) + ", unit " + Quoted(h.second));
  }
  for (const auto& [group, at] : group_capcode) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run("SELECT name FROM capcode_groups WHERE capcode = ?", {int64_t(at.first)}, &rows))
      return Failure(reg, e);
    if (!rows.empty() && rows[0][0] == group) continue;
    const int64_t now = reg.now();
    if (SqlError e = db.run("UPDATE capcode_group_names SET renamed_at = ? WHERE capcode = ? AND renamed_at IS NULL",
                            {now, int64_t(at.first)}))
      return Failure(reg, e);
    if (SqlError e = db.run("INSERT INTO capcode_group_names (capcode, name, named_at, station) VALUES (?, ?, ?, ?)",
                            {int64_t(at.first), group, now, reg.station}))
      return Failure(reg, e);
    if (SqlError e = db.run("INSERT INTO capcode_groups (capcode, name, named_at, station) VALUES (?, ?, ?, ?) ON "
                            "CONFLICT (capcode) DO UPDATE SET name = excluded.name, named_at = excluded.named_at, "
                            "station = excluded.station",
                            {int64_t(at.first), group, now, reg.station}))
      return Failure(reg, e);
    result.changes.push_back("group " + std::to_string(at.first) + ": " + Quoted(group) +
                             (rows.empty() ? "" : " (was " + Quoted(rows[0][0].value_or("")) + ")"));
  }
  if (dry_run) return out;  // the transaction rolls back
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return out;
}

SqlError HolderFromPlan(Register& reg, const std::string& serial) {
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT holder, unit FROM capcode_plan WHERE serial = ? AND holder <> '' AND NOT EXISTS "
                          "(SELECT 1 FROM holders WHERE serial = ?) ORDER BY line LIMIT 1",
                          {serial, serial}, &rows))
    return e;
  if (rows.empty()) return {};
  const std::string name = rows[0][0].value_or(""), unit = rows[0][1].value_or("");
  if (SqlError e = db.run("INSERT INTO holders (serial, name, unit, since, station) VALUES (?, ?, ?, ?, ?)",
                          {serial, name, unit, int64_t(reg.now()), reg.station}))
    return e;
  return AddPagerEvent(reg, serial, "holder", Quoted(name) + ", unit " + Quoted(unit) + " (plan)");
}

SqlError PlannedCapcode(Register& reg, const std::vector<std::string>& serials, int slot, const NumberRange& range,
                        const std::set<uint32_t>& also_taken, std::optional<uint32_t>& out) {
  out.reset();
  std::vector<std::string> known;
  for (const std::string& s : serials)
    if (Known(s)) known.push_back(s);
  if (known.empty()) return {};
  std::vector<SqlValue> params = {int64_t(slot)};
  for (const SqlValue& v : OwnSerialValues(known)) params.push_back(v);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run("SELECT capcode FROM capcode_plan WHERE slot = ? AND serial IN " +
                                   OwnSerialPlaceholders() + " ORDER BY line",
                               params, &rows))
    return e;
  for (const SqlRow& r : rows) {
    const uint32_t c = uint32_t(Number(r[0]));
    if (!range.holds(c) || also_taken.count(c)) continue;
    bool free = false;
    if (SqlError e = CapcodeFreeFor(*reg.db, c, known, free)) return e;
    if (free) {
      out = c;
      return {};
    }
  }
  return {};
}

}  // namespace t726
