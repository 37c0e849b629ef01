#include "register/fleet.h"

#include <algorithm>
#include <array>

#include "image/layout.h"
#include "register/capcode_ranges.h"
#include "register/database.h"
#include "register/register_rows.h"

namespace t726 {
namespace {

constexpr std::array<std::pair<ServiceState, const char*>, 5> kStates = {{
    {ServiceState::kInService, "in-service"},
    {ServiceState::kSpare, "spare"},
    {ServiceState::kLost, "lost"},
    {ServiceState::kBroken, "broken"},
    {ServiceState::kRetired, "retired"},
}};

RegisterOutcome Refused(const Register& reg, RegisterResult result, std::string reason) {
  RegisterOutcome out = Ok(reg);
  out.result = result;
  out.reason = std::move(reason);
  return out;
}

RegisterOutcome UnknownPager(const Register& reg, const std::string& serial) {
  return Refused(reg, RegisterResult::kUnknownPager, "no pager " + serial + " in the register");
}

// A name inside an event's result, as output shows it quoted.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The pager's row is there.
SqlError PagerKnown(Database& db, const std::string& serial, bool& known) {
  std::vector<SqlRow> rows;
  SqlError e = db.run("SELECT 1 FROM pagers WHERE serial = ?", {serial}, &rows);
  known = !rows.empty();
  return e;
}

GroupRow GroupFromRow(const SqlRow& r) {
  GroupRow g;
  g.capcode = uint32_t(Number(r[0]));
  g.name = r[1].value_or("");
  g.named_at = std::time_t(Number(r[2]));
  return g;
}

SqlError GroupNames(Database& db, GroupRow& g) {
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT name, named_at, COALESCE(renamed_at, 0), station FROM capcode_group_names WHERE "
                          "capcode = ? ORDER BY named_at, renamed_at IS NULL, renamed_at",
                          {int64_t(g.capcode)}, &rows))
    return e;
  for (const SqlRow& r : rows) {
    g.names.push_back({r[0].value_or(""), std::time_t(Number(r[1])), std::time_t(Number(r[2])), r[3].value_or("")});
  }
  return {};
}

QuarantinedCapcode QuarantineFromRow(const SqlRow& r) {
  QuarantinedCapcode q;
  q.capcode = uint32_t(Number(r[0]));
  q.slot = int(Number(r[1]));
  q.serial = r[2].value_or("");
  ParseServiceState(r[3].value_or(""), q.state);
  q.since = std::time_t(Number(r[4]));
  q.station = r[5].value_or("");
  return q;
}

constexpr const char* kQuarantineColumns = "capcode, slot, serial, pager_state, since, station FROM quarantined_capcodes";

}  // namespace

std::string EventQuoted(const std::string& text) { return Quoted(text); }

SqlError AddPagerEvent(Register& reg, const std::string& serial, const std::string& command,
                       const std::string& result) {
  return reg.db->run("INSERT INTO events (at, station, command, result, exit_status, serial_before, serial_after) "
                     "VALUES (?, ?, ?, ?, 0, ?, ?)",
                     {int64_t(reg.now()), reg.station, command, result, serial, serial});
}

std::string FleetTextProblem(std::string_view text, bool may_be_empty) {
  size_t characters = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    if (c == '\0') return "cannot hold a NUL character";
  }
  if ((characters == 0 && !may_be_empty) || characters > kFleetTextMax) {
    return "needs " + std::string(may_be_empty ? "0" : "1") + " to " + std::to_string(kFleetTextMax) +
           " characters, not " + std::to_string(characters);
  }
  return {};
}

const char* ServiceStateText(ServiceState state) {
  for (const auto& [s, text] : kStates) {
    if (s == state) return text;
  }
  return "";
}

bool ParseServiceState(std::string_view text, ServiceState& out) {
  for (const auto& [s, name] : kStates) {
    if (text == name) {
      out = s;
      return true;
    }
  }
  out = ServiceState::kNone;
  return false;
}

bool Quarantines(ServiceState state) {
  return state == ServiceState::kLost || state == ServiceState::kBroken || state == ServiceState::kRetired;
}

std::string PagerWithHolder(const std::string& serial, const std::string& name, const std::string& unit) {
  if (name.empty()) return "pager " + serial;
  return "pager " + serial + " (" + name + (unit.empty() ? "" : ", " + unit) + ")";
}

RegisterOutcome SetHolder(Register& reg, const std::string& serial, const std::string& name,
                          const std::string& unit) {
  if (!reg.open()) return NoRegister(reg);
  if (!name.empty())
    if (std::string why = FleetTextProblem(name); !why.empty())
      return Refused(reg, RegisterResult::kBadInput, "the holder's name " + why);
  if (std::string why = FleetTextProblem(unit, true); !why.empty())
    return Refused(reg, RegisterResult::kBadInput, "the unit " + why);
  Database& db = *reg.db;
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  bool known = false;
  if (SqlError e = PagerKnown(db, serial, known)) return Failure(reg, e);
  if (!known) return UnknownPager(reg, serial);
  std::vector<SqlRow> had;
  if (SqlError e = db.run("SELECT name, unit FROM holders WHERE serial = ?", {serial}, &had)) return Failure(reg, e);
  std::string result;
  if (name.empty()) {
    if (had.empty()) return Ok(reg);
    if (SqlError e = db.run("DELETE FROM holders WHERE serial = ?", {serial})) return Failure(reg, e);
    result = "no holder (was " + Quoted(had[0][0].value_or("")) + ", unit " + Quoted(had[0][1].value_or("")) + ")";
  } else {
    if (!had.empty() && had[0][0] == name && had[0][1] == unit) return Ok(reg);
    if (SqlError e = db.run("INSERT INTO holders (serial, name, unit, since, station) VALUES (?, ?, ?, ?, ?) ON "
                            "CONFLICT (serial) DO UPDATE SET name = excluded.name, unit = excluded.unit, since = "
                            "excluded.since, station = excluded.station",
                            {serial, name, unit, int64_t(reg.now()), reg.station}))
      return Failure(reg, e);
    result = Quoted(name) + ", unit " + Quoted(unit);
  }
  if (SqlError e = AddPagerEvent(reg, serial, "holder", result)) return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return Ok(reg);
}

RegisterOutcome ListHolders(Register& reg, const std::string& unit, std::vector<HolderRow>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  std::string sql =
      "SELECT h.serial, h.name, h.unit, h.since, COALESCE(p.service_state, ''), c.slot, c.capcode FROM holders h "
      "LEFT JOIN pagers p ON p.serial = h.serial LEFT JOIN capcodes c ON c.serial = h.serial";
  std::vector<SqlValue> params;
  if (!unit.empty()) {
    sql += " WHERE h.unit = ?";
    params.push_back(unit);
  }
  if (SqlError e = reg.db->run(sql + " ORDER BY h.unit, h.name, h.serial, c.slot", params, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    if (out.empty() || out.back().serial != r[0].value_or("")) {
      HolderRow h;
      h.serial = r[0].value_or("");
      h.name = r[1].value_or("");
      h.unit = r[2].value_or("");
      h.since = std::time_t(Number(r[3]));
      ParseServiceState(r[4].value_or(""), h.service);
      out.push_back(std::move(h));
    }
    const int64_t slot = Number(r[5]);
    if (r[5] && slot >= 1 && slot <= kCapcodeSlots) {
      out.back().capcodes[size_t(slot - 1)] = uint32_t(Number(r[6]));
      out.back().has_capcodes = true;
    }
  }
  return Ok(reg);
}

RegisterOutcome NameGroup(Register& reg, uint32_t capcode, const std::string& name) {
  if (!reg.open()) return NoRegister(reg);
  if (std::string why = FleetTextProblem(name); !why.empty())
    return Refused(reg, RegisterResult::kBadInput, "the group's name " + why);
  Database& db = *reg.db;
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT capcode FROM capcode_groups WHERE name = ?", {name}, &rows)) return Failure(reg, e);
  if (!rows.empty()) {
    if (uint32_t(Number(rows[0][0])) == capcode) return Ok(reg);
    return Refused(reg, RegisterResult::kNameTaken,
                   "the name " + Quoted(name) + " is group " + rows[0][0].value_or("") + "'s");
  }
  rows.clear();
  if (SqlError e = db.run("SELECT c.serial, c.slot, p.last_seen, p.station FROM capcodes c JOIN pagers p ON p.serial "
                          "= c.serial WHERE c.capcode = ? AND c.slot IN " +
                              SlotList(reg.individual_slots) + " ORDER BY c.serial LIMIT 1",
                          {int64_t(capcode)}, &rows))
    return Failure(reg, e);
  if (!rows.empty()) {
    RegisterOutcome out = Refused(reg, RegisterResult::kCapcodeHeld, "");
    out.conflict = {int(Number(rows[0][1])), capcode, rows[0][0].value_or(""), std::time_t(Number(rows[0][2])),
                    rows[0][3].value_or(""), ServiceState::kNone, {}};
    return out;
  }
  const int64_t now = reg.now();
  if (SqlError e = db.run("UPDATE capcode_group_names SET renamed_at = ? WHERE capcode = ? AND renamed_at IS NULL",
                          {now, int64_t(capcode)}))
    return Failure(reg, e);
  if (SqlError e = db.run("INSERT INTO capcode_group_names (capcode, name, named_at, station) VALUES (?, ?, ?, ?)",
                          {int64_t(capcode), name, now, reg.station}))
    return Failure(reg, e);
  if (SqlError e = db.run("INSERT INTO capcode_groups (capcode, name, named_at, station) VALUES (?, ?, ?, ?) ON "
                          "CONFLICT (capcode) DO UPDATE SET name = excluded.name, named_at = excluded.named_at, "
                          "station = excluded.station",
                          {int64_t(capcode), name, now, reg.station}))
    return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return Ok(reg);
}

RegisterOutcome ListGroups(Register& reg, std::vector<GroupRow>& out, bool with_carriers) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT capcode, name, named_at FROM capcode_groups ORDER BY name", {}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) out.push_back(GroupFromRow(r));
  if (!with_carriers) return Ok(reg);
  for (GroupRow& g : out) {
    rows.clear();
    if (SqlError e = db.run("SELECT serial, slot FROM capcodes WHERE capcode = ? ORDER BY serial, slot",
                            {int64_t(g.capcode)}, &rows))
      return Failure(reg, e);
    g.carriers.reserve(rows.size());
    for (const SqlRow& r : rows) g.carriers.emplace_back(r[0].value_or(""), int(Number(r[1])));
  }
  return Ok(reg);
}

RegisterOutcome FindGroup(Register& reg, uint32_t capcode, GroupRow& out) {
  out = {};
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run("SELECT capcode, name, named_at FROM capcode_groups WHERE capcode = ?",
                               {int64_t(capcode)}, &rows))
    return Failure(reg, e);
  if (rows.empty()) return Refused(reg, RegisterResult::kUnknownGroup, "no group " + std::to_string(capcode));
  out = GroupFromRow(rows[0]);
  if (SqlError e = GroupNames(*reg.db, out)) return Failure(reg, e);
  return Ok(reg);
}

RegisterOutcome FindGroupNamed(Register& reg, const std::string& name, GroupRow& out) {
  out = {};
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run("SELECT capcode, name, named_at FROM capcode_groups WHERE name = ?", {name}, &rows))
    return Failure(reg, e);
  if (rows.empty()) return Refused(reg, RegisterResult::kUnknownGroup, "no group named " + Quoted(name));
  out = GroupFromRow(rows[0]);
  if (SqlError e = GroupNames(*reg.db, out)) return Failure(reg, e);
  return Ok(reg);
}

SqlError QuarantinePager(Register& reg, const std::string& serial, ServiceState state) {
  // A capcode another pager quarantined first stays that pager's.
  return reg.db->run("INSERT INTO quarantined_capcodes (capcode, slot, serial, pager_state, since, station) SELECT "
                     "capcode, slot, serial, ?, ?, ? FROM capcodes WHERE serial = ? AND capcode >= ? AND slot IN " +
                         SlotList(reg.individual_slots) +
                         " ON CONFLICT (capcode) DO UPDATE SET pager_state = excluded.pager_state WHERE "
                         "quarantined_capcodes.serial = excluded.serial",
                     {ServiceStateText(state), int64_t(reg.now()), reg.station, serial, int64_t(kCapcodeMin)});
}

RegisterOutcome SetServiceState(Register& reg, const std::string& serial, ServiceState state,
                                const std::string& note) {
  if (!reg.open()) return NoRegister(reg);
  if (std::string why = FleetTextProblem(note, true); !why.empty())
    return Refused(reg, RegisterResult::kBadInput, "the note " + why);
  Database& db = *reg.db;
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  bool known = false;
  if (SqlError e = PagerKnown(db, serial, known)) return Failure(reg, e);
  if (!known) return UnknownPager(reg, serial);
  if (SqlError e = db.run("UPDATE pagers SET service_state = ?, service_note = ?, service_at = ?, service_station = ? "
                          "WHERE serial = ?",
                          {ServiceStateText(state), note, int64_t(reg.now()), reg.station, serial}))
    return Failure(reg, e);
  if (Quarantines(state)) {
    if (SqlError e = QuarantinePager(reg, serial, state)) return Failure(reg, e);
  } else if (SqlError e = db.run("DELETE FROM quarantined_capcodes WHERE serial = ?", {serial})) {
    return Failure(reg, e);
  }
  const std::string result = std::string(ServiceStateText(state)) + (note.empty() ? "" : ": " + Quoted(note));
  if (SqlError e = AddPagerEvent(reg, serial, "state", result)) return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return Ok(reg);
}

RegisterOutcome ListQuarantined(Register& reg, std::vector<QuarantinedCapcode>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run(std::string("SELECT ") + kQuarantineColumns + " ORDER BY capcode", {}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) out.push_back(QuarantineFromRow(r));
  return Ok(reg);
}

RegisterOutcome ReleaseCapcode(Register& reg, uint32_t capcode, QuarantinedCapcode& released) {
  released = {};
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  std::vector<SqlRow> rows;
  if (SqlError e = db.run(std::string("SELECT ") + kQuarantineColumns + " WHERE capcode = ?", {int64_t(capcode)},
                          &rows))
    return Failure(reg, e);
  if (rows.empty())
    return Refused(reg, RegisterResult::kNotQuarantined, "capcode " + std::to_string(capcode) + " is not quarantined");
  released = QuarantineFromRow(rows[0]);
  if (SqlError e = db.run("DELETE FROM quarantined_capcodes WHERE capcode = ?", {int64_t(capcode)}))
    return Failure(reg, e);
  // The pager it belonged to is out of the fleet: it holds it no more.
  if (SqlError e = db.run("DELETE FROM capcodes WHERE serial = ? AND slot = ? AND capcode = ?",
                          {released.serial, int64_t(released.slot), int64_t(capcode)}))
    return Failure(reg, e);
  if (SqlError e = AddPagerEvent(reg, released.serial, "release",
                                 "capcode" + std::to_string(released.slot) + " " + std::to_string(capcode) +
                                     " released"))
    return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return Ok(reg);
}

RegisterOutcome CheckFleet(Register& reg, std::vector<std::string>& problems) {
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  struct Rule {
    const char* sql;
    std::string (*line)(const SqlRow&);
  };
  const Rule rules[] = {
      {"SELECT h.serial, h.name FROM holders h JOIN pagers p ON p.serial = h.serial WHERE p.service_state = "
       "'retired' ORDER BY h.serial",
       [](const SqlRow& r) {
         return "pager " + r[0].value_or("") + " is retired and still has a holder, " + Quoted(r[1].value_or(""));
       }},
      {"SELECT h.serial FROM holders h WHERE NOT EXISTS (SELECT 1 FROM pagers p WHERE p.serial = h.serial) ORDER BY "
       "h.serial",
       [](const SqlRow& r) { return "holder of pager " + r[0].value_or("") + ", which the register does not know"; }},
      {"SELECT q.capcode, q.serial, c.serial, c.slot FROM quarantined_capcodes q JOIN capcodes c ON c.capcode = "
       "q.capcode AND c.serial <> q.serial JOIN pagers p ON p.serial = c.serial WHERE p.service_state IS NULL OR "
       "p.service_state IN ('in-service', 'spare') ORDER BY q.capcode, c.serial",
       [](const SqlRow& r) {
         return "capcode " + r[0].value_or("") + " is quarantined for pager " + r[1].value_or("") +
                " and in service on pager " + r[2].value_or("") + " (capcode" + r[3].value_or("") + ")";
       }},
      {"SELECT q.capcode, q.serial, COALESCE(p.service_state, '') FROM quarantined_capcodes q LEFT JOIN pagers p ON "
       "p.serial = q.serial WHERE p.serial IS NULL OR p.service_state IS NULL OR p.service_state NOT IN ('lost', "
       "'broken', 'retired') ORDER BY q.capcode",
       [](const SqlRow& r) {
         const std::string state = r[2].value_or("");
         return "capcode " + r[0].value_or("") + " is quarantined for pager " + r[1].value_or("") +
                (state.empty() ? ", which is neither lost, broken nor retired" : ", which is " + state);
       }},
      {"SELECT c.name, cp.serial FROM campaign_pagers cp JOIN campaigns c ON c.id = cp.campaign WHERE NOT EXISTS "
       "(SELECT 1 FROM pagers p WHERE p.serial = cp.serial) ORDER BY c.name, cp.serial",
       [](const SqlRow& r) {
         return "campaign " + Quoted(r[0].value_or("")) + " names pager " + r[1].value_or("") +
                ", which the register no longer knows";
       }},
      {"SELECT cp.serial FROM campaign_pagers cp WHERE NOT EXISTS (SELECT 1 FROM campaigns c WHERE c.id = "
       "cp.campaign) ORDER BY cp.serial",
       [](const SqlRow& r) { return "pager " + r[0].value_or("") + " is in a campaign that does not exist"; }},
      {"SELECT g.capcode, g.name FROM capcode_groups g WHERE NOT EXISTS (SELECT 1 FROM capcode_group_names n WHERE "
       "n.capcode = g.capcode AND n.name = g.name AND n.renamed_at IS NULL) ORDER BY g.capcode",
       [](const SqlRow& r) {
         return "group " + r[0].value_or("") + " is named " + Quoted(r[1].value_or("")) +
                " without that name in its history";
       }},
  };
  for (const Rule& rule : rules) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run(rule.sql, {}, &rows)) {
      // A damaged page is one more problem, as the rest of the check says it.
      if (e.kind != SqlError::kDamaged) return Failure(reg, e);
      const std::string text = "damaged: " + e.text;
      if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
      continue;
    }
    for (const SqlRow& r : rows) problems.push_back(rule.line(r));
  }
  return Ok(reg);
}

}  // namespace t726
