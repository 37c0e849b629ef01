// A register made by the program of schema version 2 (tests/register_v2,
// with pagers, events, reservations and a lost capcode) brought forward on
// both databases: every row it held is still there, as it was, and it
// works on as a register.
#include <gtest/gtest.h>

#include <map>

#include "register/database.h"
#include "register/pager_serials.h"
#include "register/queries.h"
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

// Serials the old program's register saw on two chips are kept when it is
// brought forward: the kept answer is the events' own, with nothing left
// to work out. Pager 50000003 read at another station holding pager
// 50000002's image; 50000009 given to two chips, one of which spelt
// 50000001 though its write named no serial before.
TEST_P(RegisterMigrationTest, SerialsSeenOnTwoChipsAreKeptFromTheEventsAlreadyThere) {
  SqlError error;
  PutVersionTwoRegister(GetParam(), location_);
  if (HasFatalFailure()) return;
  {
    std::unique_ptr<Database> old = GetParam() == Backend::kSqlite ? OpenSqlite(location_, false, true, error)
                                                                   : OpenPostgres(location_, error);
    ASSERT_TRUE(old) << error.text;
    auto hash = [&](int event, const char* column) {
      std::vector<SqlRow> rows;
      EXPECT_FALSE(old->run(std::string("SELECT ") + column + " FROM events WHERE id = ?", {int64_t(event)}, &rows));
      return rows.empty() ? std::string() : rows[0][0].value_or("");
    };
    const std::string image_of_2 = hash(2, "image_after"), chip_of_1 = hash(1, "image_before");
    const std::string chip_of_5 = hash(7, "image_before");
    const char* insert =
        "INSERT INTO events (at, station, command, result, exit_status, serial_before, serial_after, image_before, "
        "image_after, write_state) VALUES (?, ?, ?, 'ok', 0, ?, ?, ?, ?, ?)";
    ASSERT_FALSE(old->run(insert, {int64_t(1799107500), "line2", "read", "50000003", "50000003", SqlValue(),
                                   image_of_2, SqlValue()}));
    for (const std::string& chip : {chip_of_1, chip_of_5})
      ASSERT_FALSE(old->run(insert, {int64_t(1799107600), "bench1", "write", "unknown", "50000009", chip, image_of_2,
                                     "verified"}));
  }
  Register reg = Open();
  ASSERT_TRUE(reg.open());
  std::vector<SqlRow> rows;
  ASSERT_FALSE(reg.db->run("SELECT COUNT(*) FROM duplicate_serials_due", {}, &rows));
  EXPECT_EQ(rows.at(0).at(0).value_or(""), "0") << "worked out in the migration";
  rows.clear();
  ASSERT_FALSE(reg.db->run("SELECT serial FROM chip_serials ORDER BY serial", {}, &rows));
  ASSERT_EQ(rows.size(), 2u) << "the chips that spelt a serial their writes did not name";
  EXPECT_EQ(rows[0][0].value_or(""), "50000001");
  EXPECT_EQ(rows[1][0].value_or(""), "50000005");
  std::vector<DuplicateSerial> kept, told;
  ASSERT_TRUE(DuplicateSerials(reg, kept).ok());
  ASSERT_TRUE(DuplicateSerialsFromEvents(reg, told).ok());
  std::vector<std::string> serials;
  for (size_t i = 0; i < kept.size(); ++i) {
    serials.push_back(kept[i].serial);
    ASSERT_LT(i, told.size());
    EXPECT_EQ(kept[i].serial, told[i].serial);
    EXPECT_EQ(kept[i].evidence, told[i].evidence);
  }
  EXPECT_EQ(kept.size(), told.size());
  EXPECT_EQ(serials, (std::vector<std::string>{"50000003", "50000009"}));
  // What the migration filled of the capcodes taken, held and written
  // agrees with the tables it was filled from.
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  for (const std::string& p : problems) EXPECT_EQ(p.find("kept"), std::string::npos) << p;
}

INSTANTIATE_TEST_SUITE_P(Both, RegisterMigrationTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace t726
