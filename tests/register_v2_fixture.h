// The register of schema version 2 that the program of that version left
// (tests/register_v2), put at a test's location on either database: the
// file copied, or its own tables and rows made on the PostgreSQL server.
// What brings it forward is then the program's own opening of a register.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "register/database.h"
#include "tests/register_rig.h"

namespace t726 {

inline std::string VersionTwoFixture() { return std::string(T726_SOURCE_DIR) + "/tests/register_v2/register.db"; }

// Every column name of `table`, in order, as the fixture has them.
inline std::vector<std::string> FixtureColumns(Database& sqlite, const std::string& table) {
  std::vector<SqlRow> rows;
  EXPECT_FALSE(sqlite.run("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table}, &rows));
  std::vector<std::string> out;
  for (const SqlRow& r : rows) out.push_back(r[0].value_or(""));
  return out;
}

// The fixture at `location`. On the server its tables are made by the
// statements the old program made them with, its key numbered as the
// server numbers one, and its rows loaded as they are.
inline void PutVersionTwoRegister(Backend backend, const std::string& location) {
  if (backend == Backend::kSqlite) {
    std::filesystem::copy_file(VersionTwoFixture(), location);
    return;
  }
  SqlError error;
  std::unique_ptr<Database> fixture = OpenSqlite(VersionTwoFixture(), false, false, error);
  ASSERT_TRUE(fixture) << error.text;
  std::unique_ptr<Database> pg = OpenPostgres(location, error);
  ASSERT_TRUE(pg) << error.text;
  std::vector<SqlRow> made;
  ASSERT_FALSE(fixture->run("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type DESC, rowid",
                            {}, &made));
  for (const SqlRow& m : made) {
    std::string sql = m[2].value_or("");
    for (size_t at; (at = sql.find("INTEGER PRIMARY KEY,")) != std::string::npos;)
      sql.replace(at, 19, "BIGSERIAL PRIMARY KEY");
    SqlError e = pg->run(sql);
    ASSERT_FALSE(e) << sql << ": " << e.text;
  }
  for (const SqlRow& m : made) {
    if (m[0] != "table") continue;
    const std::string table = m[1].value_or("");
    const std::vector<std::string> columns = FixtureColumns(*fixture, table);
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
    std::vector<SqlRow> rows;
    ASSERT_FALSE(fixture->run("SELECT " + list + " FROM " + table, {}, &rows));
    std::vector<std::vector<SqlValue>> values;
    for (const SqlRow& r : rows) {
      values.emplace_back();
      for (const auto& cell : r) values.back().push_back(cell ? SqlValue(*cell) : SqlValue());
    }
    SqlError e = pg->load(table, columns, values);
    ASSERT_FALSE(e) << table << ": " << e.text;
  }
  ASSERT_FALSE(pg->run("SELECT setval('events_id_seq', (SELECT MAX(id) FROM events))", {}, nullptr));
}

}  // namespace t726
