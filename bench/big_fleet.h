// A fleet as years of production leave it, for the benchmarks that ask a
// big register: 100,000 pagers, 1,000,000 events, images from a thousand
// contents, loaded in one transaction.
#pragma once

#include <string>
#include <vector>

#include "image/image.h"
#include "register/content_hash.h"
#include "register/database.h"
#include "register/register.h"
#include "tests/register_rig.h"

namespace t726 {

inline constexpr int kPagers = 100'000;
inline constexpr int kEvents = 1'000'000;
inline constexpr int kImages = 1'000;
inline constexpr int64_t kStart = 1'798'000'000;

inline std::string Serial(int n) { return std::to_string(10'000'000 + n); }

// A fleet as years of production leave it, loaded in one transaction:
// pager n holds capcode1 1000000 + n and group capcodes, ten events each,
// images from a thousand contents.
inline bool BuildFleet(Register& reg, std::string& why) {
  Database& db = *reg.db;
  if (SqlError e = db.begin_write(10000, {})) return why = e.text, false;
  std::vector<std::vector<SqlValue>> rows;
  std::vector<std::string> hashes;
  for (int i = 0; i < kImages; ++i) {
    Image image = PagerImage(Serial(i), uint32_t(1'000'000 + i));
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
    const int64_t caps[6] = {1'000'000 + n, 0, 0, 2'000'000 + n % 100, 2'000'500 + n % 7, 0};
    for (int s = 0; s < 6; ++s) rows.push_back({Serial(n), int64_t(s + 1), caps[s]});
  }
  if (!e) e = db.load("capcodes", {"serial", "slot", "capcode"}, rows);
  rows.clear();
  for (int64_t k = 0; k < kEvents && !e; ++k) {
    const std::string serial = Serial(int(k / 10));
    const bool write = k % 2 == 1;
    rows.push_back({k + 1, kStart + k, "bench1", write ? "write" : "read", "ok", int64_t(0), serial, serial,
                    write ? SqlValue(hashes[size_t(k % kImages)]) : SqlValue(),
                    hashes[size_t((k + 1) % kImages)], write ? SqlValue("verified") : SqlValue()});
  }
  if (!e)
    e = db.load("events",
                {"id", "at", "station", "command", "result", "exit_status", "serial_before", "serial_after",
                 "image_before", "image_after", "write_state"},
                rows);
  if (!e && db.dialect() == Database::Dialect::kPostgres)
    e = db.run("SELECT setval('events_id_seq', (SELECT MAX(id) FROM events)); ANALYZE");
  if (e) {
    db.rollback();
    return why = e.text, false;
  }
  if ((e = db.commit())) return why = e.text, false;
  if (db.dialect() == Database::Dialect::kSqlite) db.run("ANALYZE");
  return true;
}

}  // namespace t726
