// A register as years of production leave it, for the register's
// benchmarks: 100,000 pagers, each with an image of its own, ten events
// each (1,000,000), capcode1 1000000 + n, group capcodes in capcode4 and
// capcode5, and one group capcode (2001000, capcode6) that 41 % of the
// fleet holds. Loaded in one transaction, the fastest way each database has.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "register/content_hash.h"
#include "register/database.h"
#include "register/pager_serials.h"
#include "register/register.h"
#include "tests/postgres_server.h"
#include "tests/register_rig.h"

namespace t726::fleet {

constexpr int kPagers = 100'000;
constexpr int kEvents = 1'000'000;
constexpr int64_t kStart = 1'798'000'000;
constexpr uint32_t kBigGroup = 2'001'000;      // capcode6 of 41 % of the pagers
constexpr int kBigGroupPagers = kPagers / 100 * 41;

// The quickest of `times` runs of `f`, in milliseconds; -1 when a run fails.
template <typename F>
double BestMs(int times, F f) {
  double best = -1;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!f()) return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

inline std::string Serial(int n) { return std::to_string(10'000'000 + n); }

inline bool Build(Register& reg, std::string& why) {
  Database& db = *reg.db;
  if (SqlError e = db.begin_write(10000, {})) return why = e.text, false;
  std::vector<std::vector<SqlValue>> rows;
  std::vector<std::string> hashes;
  hashes.reserve(kPagers);
  for (int n = 0; n < kPagers; ++n) {
    Image image = PagerImage(Serial(n), uint32_t(1'000'000 + n));
    hashes.push_back(ContentHash(image));
    rows.push_back({hashes.back(), ImageHex(image)});
  }
  SqlError e = db.load("images", {"hash", "bytes"}, rows);
  rows.clear();
  for (int n = 0; n < kPagers && !e; ++n) {
    rows.push_back({Serial(n), kStart, kStart + n, "bench" + std::to_string(n % 8), "155.9750", "verified",
                    kStart + n, "bench1", int64_t(n) * 10 + 10, int64_t(n) * 10 + 10});
  }
  if (!e)
    e = db.load("pagers",
                {"serial", "first_seen", "last_seen", "station", "frequency", "state", "state_at", "state_station",
                 "write_event", "last_event"},
                rows);
  rows.clear();
  for (int n = 0; n < kPagers && !e; ++n) {
    const int64_t caps[6] = {1'000'000 + n, 0, 0, 2'000'000 + n % 100, 2'000'500 + n % 7,
                             n % 100 < 41 ? int64_t(kBigGroup) : 0};
    for (int s = 0; s < 6; ++s) rows.push_back({Serial(n), int64_t(s + 1), caps[s]});
  }
  if (!e) e = db.load("capcodes", {"serial", "slot", "capcode"}, rows);
  rows.clear();
  for (int64_t k = 0; k < kEvents && !e; ++k) {
    const int n = int(k / 10);
    const bool write = k % 2 == 1;
    rows.push_back({k + 1, kStart + k, "bench1", write ? "write" : "read", "ok", int64_t(0), Serial(n), Serial(n),
                    write ? SqlValue(hashes[size_t(n)]) : SqlValue(), hashes[size_t(n)],
                    write ? SqlValue("verified") : SqlValue()});
  }
  if (!e)
    e = db.load("events",
                {"id", "at", "station", "command", "result", "exit_status", "serial_before", "serial_after",
                 "image_before", "image_after", "write_state"},
                rows);
  if (!e && db.dialect() == Database::Dialect::kPostgres)
    e = db.run("SELECT setval('events_id_seq', (SELECT MAX(id) FROM events)); ANALYZE");
  // As every write transaction does: what is kept of the serials the
  // loaded events name.
  if (!e) e = KeepDuplicateSerials(db);
  if (e) {
    db.rollback();
    return why = e.text, false;
  }
  if ((e = db.commit())) return why = e.text, false;
  if (db.dialect() == Database::Dialect::kSqlite) db.run("ANALYZE");
  return true;
}

// Opens a register for a benchmark (a fresh database on the tests' own
// PostgreSQL server, or the SQLite file FILE), builds the fleet in it and
// leaves it open in REG; false, with the reason in WHY, when it cannot.
inline bool OpenFleet(bool postgres, const std::string& file, const char* database, Register& reg,
                      std::string& location, std::string& why) {
  if (postgres) {
    PostgresServer* server = PostgresServer::Get(&why);
    if (server == nullptr) return false;
    location = server->FreshDatabase(database);
  } else {
    location = file;
  }
  RegisterOptions o;
  o.location = location;
  o.create = true;
  o.station = "bench1";
  if (RegisterOutcome opened = OpenRegister(o, reg); !opened.ok()) return why = RegisterOutcomeText(opened), false;
  return Build(reg, why);
}

}  // namespace t726::fleet
