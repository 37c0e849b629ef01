// A register made by the program of schema version 2 (tests/register_v2,
// with pagers, events, reservations and a lost capcode) brought forward on
// both databases: every row it held is still there, as it was, and it
// works on as a register.
#include <gtest/gtest.h>

#include <map>

#include "register/database.h"
#include "register/schema.h"
#include "tests/register_rig.h"
#include "tests/register_v2_fixture.h"

namespace t726 {
namespace {

constexpr const char* kOldTables[] = {"register_meta", "config",       "pagers",       "capcodes",
                                      "images",        "events",       "reservations", "lost_capcodes"};

// Every row of the version 2 tables, in the version 2 columns, as text.
std::map<std::string, std::vector<SqlRow>> OldRows(Database& db, Database& fixture) {
  std::map<std::string, std::vector<SqlRow>> out;
  for (const char* table : kOldTables) {
    std::string columns;
    for (const std::string& c : FixtureColumns(fixture, table)) columns += (columns.empty() ? "" : ", ") + c;
    if (std::string(table) == "register_meta") columns = "name";  // its value is the version
    SqlError e = db.run("SELECT " + columns + " FROM " + table + " ORDER BY " + columns, {}, &out[table]);
    EXPECT_FALSE(e) << table << ": " << e.text;
  }
  return out;
}

using RegisterMigrationTest = RegisterRig;

TEST_P(RegisterMigrationTest, AVersionTwoRegisterIsBroughtForwardWithNothingLost) {
  SqlError error;
  std::unique_ptr<Database> fixture = OpenSqlite(VersionTwoFixture(), false, false, error);
  ASSERT_TRUE(fixture) << error.text;
  PutVersionTwoRegister(GetParam(), location_);
  if (HasFatalFailure()) return;
  std::map<std::string, std::vector<SqlRow>> before;
  {
    SqlError e;
    std::unique_ptr<Database> old = GetParam() == Backend::kSqlite ? OpenSqlite(location_, false, true, e)
                                                                   : OpenPostgres(location_, e);
    ASSERT_TRUE(old) << e.text;
    before = OldRows(*old, *fixture);
    std::vector<SqlRow> version;
    ASSERT_FALSE(old->run("SELECT value FROM register_meta WHERE name = 'schema_version'", {}, &version));
    ASSERT_EQ(version.at(0).at(0).value_or(""), "2");
  }
  EXPECT_EQ(before["pagers"].size(), 5u);
  EXPECT_EQ(before["events"].size(), 7u);
  EXPECT_EQ(before["reservations"].size(), 1u);
  EXPECT_EQ(before["lost_capcodes"].size(), 1u);

  Register reg = Open();
  ASSERT_TRUE(reg.open());
  std::vector<SqlRow> rows;
  ASSERT_FALSE(reg.db->run("SELECT value FROM register_meta WHERE name = 'schema_version'", {}, &rows));
  EXPECT_EQ(rows.at(0).at(0).value_or(""), std::to_string(kSchemaVersion));
  EXPECT_EQ(OldRows(*reg.db, *fixture), before);

  // The pagers written and verified are in service; the one whose write
  // was cut off has no place in the fleet yet.
  rows.clear();
  ASSERT_FALSE(reg.db->run("SELECT serial, COALESCE(service_state, '-') FROM pagers ORDER BY serial", {}, &rows));
  std::vector<std::string> states;
  for (const SqlRow& r : rows) states.push_back(r[0].value_or("") + " " + r[1].value_or(""));
  EXPECT_EQ(states, (std::vector<std::string>{"50000001 in-service", "50000002 in-service", "50000003 in-service",
                                              "50000004 in-service", "50000005 -"}));
  for (const char* table : {"holders", "capcode_groups", "capcode_group_names", "quarantined_capcodes", "capcode_plan",
                            "campaigns", "campaign_changes", "campaign_pagers"}) {
    rows.clear();
    SqlError e = reg.db->run(std::string("SELECT COUNT(*) FROM ") + table, {}, &rows);
    EXPECT_FALSE(e) << table << ": " << e.text;
    if (!e) {
      EXPECT_EQ(rows.at(0).at(0).value_or(""), "0") << table;
    }
  }

  // It goes on as a register: the cut-off pager's next write takes the
  // capcode it had reserved, and the next pager the next free one.
  WriteTicket ticket;
  ASSERT_TRUE(WritePager(reg, "50000005", 0, {{1, 1000000, 1000099}}, WriteEnding::kVerified, &ticket).ok());
  EXPECT_EQ(ticket.capcodes[0], 1000006u);
  ASSERT_TRUE(WritePager(reg, "50000006", 0, {{1, 1000000, 1000099}}, WriteEnding::kVerified, &ticket).ok());
  EXPECT_EQ(ticket.capcodes[0], 1000007u);
}

INSTANTIATE_TEST_SUITE_P(Both, RegisterMigrationTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace t726
