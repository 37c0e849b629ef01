// The capcode plan on both stores: a spreadsheet's CSV read whole, every
// bad line named and nothing changed, a dry run that changes nothing, one
// transaction, and a plan exported and imported again changing nothing.
#include <gtest/gtest.h>

#include "register/capcode_plan.h"
#include "register/database.h"
#include "register/fleet.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

TEST(Csv, ReadsWhatASpreadsheetSaves) {
  std::vector<CsvRecord> records;
  std::string error;
  ASSERT_TRUE(ParseCsv("\xEF\xBB\xBF" "a,b\r\n\"x, y\",\"two\nlines \"\"q\"\"\"\r\n\r\nlast,\n", records, error)) << error;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"x, y", "two\nlines \"q\""}));
  EXPECT_EQ(records[1].line, 2);
  EXPECT_EQ(records[2].line, 5);  // the quoted line end and the blank line count
  EXPECT_EQ(records[2].fields, (std::vector<std::string>{"last", ""}));
  EXPECT_FALSE(ParseCsv("a\n\"never ends\n", records, error));
  EXPECT_EQ(error, "line 2: a quoted field never ends");
  EXPECT_EQ(CsvField("Ward 7, \"east\""), "\"Ward 7, \"\"east\"\"\"");
  EXPECT_EQ(CsvField("plain"), "plain");
}

using CapcodePlanTest = RegisterRig;

constexpr const char* kPlan =
    "serial,holder,unit,slot,capcode,group\r\n"
    "87654321,\"Registrar, on call\",Cardiology,1,next:1000000-1000999/8,\r\n"
    "87654321,\"Registrar, on call\",Cardiology,2,1200345,Cardiology - crash team\r\n"
    ",\"Night porter\",Estates,1,next:1000000-1000999/8,\r\n"
    ",\"Night porter\",Estates,2,Cardiology - crash team,\r\n";

TEST_P(CapcodePlanTest, APlanIsAppliedWholeAndItsExportChangesNothing) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "87654321", 1000000).ok());
  PlanImport dry;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv", kPlan, true, dry).ok());
  EXPECT_EQ(dry.changes.size(), 6u);  // four rows, a holder, a group
  std::vector<PlanRow> rows;
  ASSERT_TRUE(LoadPlan(reg, rows).ok());
  EXPECT_TRUE(rows.empty());  // the dry run changed nothing
  GroupRow g;
  EXPECT_EQ(FindGroup(reg, 1200345, g).result, RegisterResult::kUnknownGroup);

  PlanImport applied;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv", kPlan, false, applied).ok());
  ASSERT_TRUE(LoadPlan(reg, rows).ok());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].capcode, 1000000u);  // the pager's own is free for it
  EXPECT_EQ(rows[2].capcode, 1000008u);  // stepped by 8
  EXPECT_EQ(rows[3].capcode, 1200345u);  // the group by its name
  EXPECT_EQ(rows[2].serial, "");
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "87654321", p).ok());
  EXPECT_EQ(p.holder, "Registrar, on call");
  ASSERT_TRUE(FindGroup(reg, 1200345, g).ok());
  EXPECT_EQ(g.name, "Cardiology - crash team");
  // The plan's capcode goes to nobody else.
  WriteTicket ticket;
  ASSERT_TRUE(WritePager(reg, "11111111", 0, {{1, 1000000, 1000999, 8}}, WriteEnding::kVerified, &ticket).ok());
  EXPECT_EQ(ticket.capcodes[0], 1000016u);

  std::string csv;
  ASSERT_TRUE(ExportPlan(reg, csv).ok());
  EXPECT_EQ(csv,
            "serial,holder,unit,slot,capcode,group\n"
            "87654321,\"Registrar, on call\",Cardiology,1,1000000,\n"
            "87654321,\"Registrar, on call\",Cardiology,2,1200345,Cardiology - crash team\n"
            ",Night porter,Estates,1,1000008,\n"
            ",Night porter,Estates,2,1200345,Cardiology - crash team\n");
  PlanImport again;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv", csv, false, again).ok());
  EXPECT_TRUE(again.changes.empty()) << again.changes[0];
  std::vector<PlanRow> after;
  ASSERT_TRUE(LoadPlan(reg, after).ok());
  EXPECT_EQ(after, rows);
}

// A pager the plan names before the register has seen it takes its holder
// once it is written and verified; a pager with a holder keeps its own.
TEST_P(CapcodePlanTest, APagerThePlanNamesTakesItsHolderWhenItIsWritten) {
  Register reg = Open();
  PlanImport applied;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv",
                         "serial,holder,unit,slot,capcode,group\n87654321,Registrar,Cardiology,1,1000000,\n"
                         "87654322,Porter,Estates,1,1000008,\n",
                         false, applied)
                  .ok());
  ASSERT_TRUE(WritePager(reg, "87654321", 1000000, {}, WriteEnding::kCutOff).ok());
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "87654321", p).ok());
  EXPECT_EQ(p.holder, "") << "a write cut off gives no holder";
  ASSERT_TRUE(WritePager(reg, "87654321", 1000000).ok());
  ASSERT_TRUE(WritePager(reg, "87654322", 1000008).ok());
  ASSERT_TRUE(SetHolder(reg, "87654322", "Night porter", "Estates").ok());
  ASSERT_TRUE(WritePager(reg, "87654322", 1000008).ok());
  ASSERT_TRUE(FindPager(reg, "87654321", p).ok());
  EXPECT_EQ(p.holder + " / " + p.unit, "Registrar / Cardiology");
  ASSERT_TRUE(FindPager(reg, "87654322", p).ok());
  EXPECT_EQ(p.holder + " / " + p.unit, "Night porter / Estates");
}

// next: gives a pager the plan names the capcode its row gives, when it is
// of the range asked; anyone else the range's lowest free one.
TEST_P(CapcodePlanTest, NextGivesAPagerThePlanNamesItsPlannedCapcode) {
  Register reg = Open();
  PlanImport applied;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv",
                         "serial,holder,unit,slot,capcode,group\n87654321,A,,1,1000016,\n87654322,B,,1,1200000,\n",
                         false, applied)
                  .ok());
  const std::vector<CapcodeRange> block = {{1, 1000000, 1000999, 8}};
  struct Case {
    const char* serial;
    uint32_t gets;
  } cases[] = {
      {"87654321", 1000016},  // its row, above free ones
      {"11111111", 1000000},  // not in the plan
      {"87654322", 1000008},  // its row is not of the range
      {"87654321", 1000016},  // written again
  };
  for (const Case& c : cases) {
    WriteTicket ticket;
    ASSERT_TRUE(WritePager(reg, c.serial, 0, block, WriteEnding::kVerified, &ticket).ok());
    EXPECT_EQ(ticket.capcodes[0], c.gets) << c.serial;
  }
}

// A swap hands the old pager's rows of the plan to its replacement: the
// plan exported after names the pager that rings for the holder now, and
// imported again gives the lost pager nobody's holder.
TEST_P(CapcodePlanTest, ASwapHandsThePlansRowsToTheReplacement) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "87654399", 1000016).ok());
  ASSERT_TRUE(WritePager(reg, "87654321", 1000500).ok());
  PlanImport applied;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv",
                         "serial,holder,unit,slot,capcode,group\n87654399,Registrar,Cardiology,1,1000016,\n"
                         "87654321,,,1,1000500,\n",
                         false, applied)
                  .ok());
  ASSERT_TRUE(SetServiceState(reg, "87654399", ServiceState::kLost, "").ok());
  WriteStart start;
  start.command = "swap";
  start.serial_before = start.serial_written = "87654321";
  start.image = PagerImage("87654321", 1000016);
  start.swap_from = "87654399";
  WriteTicket ticket;
  ASSERT_TRUE(BeginWrite(reg, start, ticket).ok());
  WriteFinish finish;
  finish.result = "ok";
  finish.serial_after = "87654321";
  finish.before = PagerImage("87654321", 1000500);
  finish.written = start.image;
  ASSERT_TRUE(FinishWrite(reg, ticket, finish).ok());

  std::string csv;
  ASSERT_TRUE(ExportPlan(reg, csv).ok());
  EXPECT_EQ(csv, "serial,holder,unit,slot,capcode,group\n87654321,Registrar,Cardiology,1,1000016,\n");
  PlanImport again;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv", csv, false, again).ok());
  EXPECT_TRUE(again.changes.empty()) << again.changes[0];
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "87654399", p).ok());
  EXPECT_EQ(p.holder, "");
}

TEST_P(CapcodePlanTest, ABadFileIsRefusedWithEveryBadLineAndChangesNothing) {
  Register reg = Open();
  PlanImport first;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv", kPlan, false, first).ok());
  const std::string bad =
      "serial,holder,unit,slot,capcode,group\n"
      "87654321,A,,1,2097152,\n"                 // 2: beyond the capcodes
      "11111111,B,,1,1000500,\n"
      "22222222,C,,1,1000500,\n"                 // 4: an individual capcode twice
      "33333333,D,,3,1300000,Team\n"
      "44444444,E,,3,1300001,Team\n"             // 6: a group with two capcodes
      "55555555,F,,1,1000600,\n"
      "55555555,F,,1,1000601,\n"                 // 8: a serial twice in one slot
      "66666666,G,,9,1000700,\n"                 // 9: no such slot
      "77777777,H,,2\n"                          // 10: a column missing
      "\"Ward 7'); DROP TABLE pagers;--\",,,1,1000800,\n";  // 11: no serial
  PlanImport refused;
  RegisterOutcome out = ImportPlan(reg, "plan.csv", bad, false, refused);
  EXPECT_EQ(out.result, RegisterResult::kBadInput);
  std::vector<std::string> lines;
  for (const std::string& p : refused.problems) lines.push_back(p.substr(0, p.find(':', 9)));
  EXPECT_EQ(lines, (std::vector<std::string>{"plan.csv:2", "plan.csv:4", "plan.csv:6", "plan.csv:8", "plan.csv:9",
                                              "plan.csv:10", "plan.csv:11"}))
      << testing::PrintToString(refused.problems);
  std::vector<PlanRow> rows;
  ASSERT_TRUE(LoadPlan(reg, rows).ok());
  EXPECT_EQ(rows.size(), 4u);  // the plan as it was
  PlanImport missing;
  EXPECT_EQ(ImportPlan(reg, "plan.csv", "serial,holder,unit,slot,capcode\n", false, missing).result,
            RegisterResult::kBadInput);
  EXPECT_EQ(missing.problems, (std::vector<std::string>{"plan.csv:1: no column group"}));
}

INSTANTIATE_TEST_SUITE_P(Both, CapcodePlanTest, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
