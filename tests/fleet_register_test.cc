// Holders, named groups, a pager's state and quarantined capcodes in the
// register, the same cases on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "register/database.h"
#include "register/fleet.h"
#include "register/queries.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

using FleetRegisterTest = RegisterRig;

std::vector<std::string> Commands(Register& reg, const std::string& serial) {
  std::vector<HistoryEvent> events;
  EXPECT_TRUE(PagerHistory(reg, serial, events).ok());
  std::vector<std::string> out;
  for (const HistoryEvent& e : events) out.push_back(e.command + ": " + e.result);
  return out;
}

TEST_P(FleetRegisterTest, AHolderIsKeptAsWrittenAndEachChangeIsAnEvent) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "87654321", 1000000).ok());
  const std::string hostile = "Ward 7'); DROP TABLE pagers;--";
  ASSERT_TRUE(SetHolder(reg, "87654321", hostile, "Cardiology \"A\"").ok());
  ASSERT_TRUE(SetHolder(reg, "87654321", "Registrar on call", "Cardiology").ok());
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "87654321", p).ok());
  EXPECT_EQ(p.holder, "Registrar on call");
  EXPECT_EQ(p.unit, "Cardiology");
  EXPECT_EQ(p.service, ServiceState::kInService);  // written and verified
  ASSERT_TRUE(SetHolder(reg, "87654321", "", "").ok());
  ASSERT_TRUE(FindPager(reg, "87654321", p).ok());
  EXPECT_EQ(p.holder, "");
  EXPECT_EQ(Commands(reg, "87654321"),
            (std::vector<std::string>{"write: ok", "holder: \"Ward 7'); DROP TABLE pagers;--\", unit \"Cardiology \\\"A\\\"\"",
                                      "holder: \"Registrar on call\", unit \"Cardiology\"",
                                      "holder: no holder (was \"Registrar on call\", unit \"Cardiology\")"}));
  // Names up to 200 characters, counted as characters, not bytes.
  std::string longest;
  for (int i = 0; i < 200; ++i) longest += "\xC3\xA9";  // é
  EXPECT_TRUE(SetHolder(reg, "87654321", longest, "").ok());
  EXPECT_EQ(SetHolder(reg, "87654321", longest + "x", "").result, RegisterResult::kBadInput);
  EXPECT_EQ(SetHolder(reg, "99999999", "Nobody", "").result, RegisterResult::kUnknownPager);
  std::vector<HolderRow> holders;
  ASSERT_TRUE(ListHolders(reg, "", holders).ok());
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].name, longest);
  EXPECT_EQ(holders[0].capcodes[0], 1000000u);
}

TEST_P(FleetRegisterTest, AGroupKeepsItsEarlierNamesAndNoIndividualCapcodeIsOne) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "87654321", 1000000).ok());
  ASSERT_TRUE(WritePager(reg, "87654322", 1000001).ok());
  // The default image carries 1234567 in slots 2 and 3.
  ASSERT_TRUE(NameGroup(reg, 1234567, "Cardiology - crash team").ok());
  reg.wall_time = [] { return std::time_t(1800000000); };
  ASSERT_TRUE(NameGroup(reg, 1234567, "Crash team").ok());
  ASSERT_TRUE(NameGroup(reg, 1234567, "Crash team").ok());  // the same again: no new name
  EXPECT_EQ(NameGroup(reg, 1200400, "Crash team").result, RegisterResult::kNameTaken);
  RegisterOutcome held = NameGroup(reg, 1000001, "Not a group");
  EXPECT_EQ(held.result, RegisterResult::kCapcodeHeld);
  EXPECT_EQ(held.conflict.serial, "87654322");
  GroupRow g;
  ASSERT_TRUE(FindGroup(reg, 1234567, g).ok());
  EXPECT_EQ(g.name, "Crash team");
  ASSERT_EQ(g.names.size(), 2u);
  EXPECT_EQ(g.names[0].name, "Cardiology - crash team");
  EXPECT_EQ(g.names[0].renamed_at, 1800000000);
  EXPECT_EQ(g.names[1].renamed_at, 0);
  std::vector<GroupRow> groups;
  ASSERT_TRUE(ListGroups(reg, groups).ok());
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].carriers, (std::vector<std::pair<std::string, int>>{
                                    {"87654321", 2}, {"87654321", 3}, {"87654322", 2}, {"87654322", 3}}));
  EXPECT_EQ(FindGroupNamed(reg, "Cardiology - crash team", g).result, RegisterResult::kUnknownGroup);
}

TEST_P(FleetRegisterTest, ALostPagersCapcodeGoesToNobodyUntilReleased) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "87654399", 0, {{1, 1000000, 1000999, 8}}).ok());
  ASSERT_TRUE(SetServiceState(reg, "87654399", ServiceState::kLost, "left in a taxi").ok());
  std::vector<QuarantinedCapcode> q;
  ASSERT_TRUE(ListQuarantined(reg, q).ok());
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].capcode, 1000000u);
  EXPECT_EQ(q[0].serial, "87654399");

  // next: passes it by; a write that would give it is refused, naming the
  // lost pager, --reassign or not.
  WriteTicket ticket;
  ASSERT_TRUE(WritePager(reg, "11111111", 0, {{1, 1000000, 1000999, 8}}, WriteEnding::kVerified, &ticket).ok());
  EXPECT_EQ(ticket.capcodes[0], 1000008u);
  for (bool reassign : {false, true}) {
    RegisterOutcome refused = WritePager(reg, "22222222", 1000000, {}, WriteEnding::kVerified, nullptr, reassign);
    EXPECT_EQ(refused.result, RegisterResult::kQuarantined);
    EXPECT_EQ(refused.conflict.serial, "87654399");
    EXPECT_NE(RegisterOutcomeText(refused).find("belonged to pager 87654399, marked lost"), std::string::npos)
        << RegisterOutcomeText(refused);
  }
  // The lost pager itself turns up: refused unless found.
  RegisterOutcome lost = WritePager(reg, "87654399", 1000000);
  EXPECT_EQ(lost.result, RegisterResult::kPagerLost);
  EXPECT_NE(RegisterOutcomeText(lost).find("pager 87654399 was marked lost on "), std::string::npos);
  EXPECT_NE(RegisterOutcomeText(lost).find("left in a taxi"), std::string::npos);

  QuarantinedCapcode released;
  ASSERT_TRUE(ReleaseCapcode(reg, 1000000, released).ok());
  EXPECT_EQ(released.serial, "87654399");
  EXPECT_EQ(ReleaseCapcode(reg, 1000000, released).result, RegisterResult::kNotQuarantined);
  ASSERT_TRUE(WritePager(reg, "33333333", 0, {{1, 1000000, 1000999, 8}}, WriteEnding::kVerified, &ticket).ok());
  EXPECT_EQ(ticket.capcodes[0], 1000000u);
  EXPECT_EQ(Commands(reg, "87654399").back(), "release: capcode1 1000000 released");
}

TEST_P(FleetRegisterTest, ALostPagerFoundIsInServiceAgainWithItsOwnCapcodes) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "87654399", 1000000).ok());
  ASSERT_TRUE(SetServiceState(reg, "87654399", ServiceState::kLost, "").ok());
  WriteStart start;
  start.serial_before = start.serial_written = "87654399";
  start.image = PagerImage("87654399", 1000000);
  start.found = true;
  WriteTicket ticket;
  ASSERT_TRUE(BeginWrite(reg, start, ticket).ok());
  WriteFinish finish;
  finish.serial_after = "87654399";
  finish.written = start.image;
  ASSERT_TRUE(FinishWrite(reg, ticket, finish).ok());
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "87654399", p).ok());
  EXPECT_EQ(p.service, ServiceState::kInService);
  EXPECT_EQ(p.service_note, "found");
  std::vector<QuarantinedCapcode> q;
  ASSERT_TRUE(ListQuarantined(reg, q).ok());
  EXPECT_TRUE(q.empty());
  // A spare keeps its state through a write; back from broken, its
  // capcodes are its own again.
  ASSERT_TRUE(SetServiceState(reg, "87654399", ServiceState::kBroken, "cracked screen").ok());
  ASSERT_TRUE(ListQuarantined(reg, q).ok());
  EXPECT_EQ(q.size(), 1u);
  ASSERT_TRUE(SetServiceState(reg, "87654399", ServiceState::kSpare, "").ok());
  ASSERT_TRUE(ListQuarantined(reg, q).ok());
  EXPECT_TRUE(q.empty());
  ASSERT_TRUE(WritePager(reg, "87654399", 1000000).ok());
  ASSERT_TRUE(FindPager(reg, "87654399", p).ok());
  EXPECT_EQ(p.service, ServiceState::kSpare);
}

TEST_P(FleetRegisterTest, CheckFindsWhatTheFleetsTablesDisagreeOn) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "87654321", 1000000).ok());
  ASSERT_TRUE(WritePager(reg, "87654322", 1000001).ok());
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_TRUE(problems.empty());
  ASSERT_TRUE(SetHolder(reg, "87654321", "Porter", "").ok());
  ASSERT_TRUE(SetServiceState(reg, "87654321", ServiceState::kRetired, "").ok());
  // What no command leaves behind, made by hand: a quarantined capcode on a
  // pager in service, and a campaign naming a pager since deleted.
  ASSERT_FALSE(reg.db->run("INSERT INTO quarantined_capcodes (capcode, slot, serial, pager_state, since, station) "
                           "VALUES (1000001, 1, '87654321', 'retired', 0, 'b')"));
  ASSERT_FALSE(reg.db->run("INSERT INTO campaigns (name, made_at, station) VALUES ('move', 0, 'b')"));
  ASSERT_FALSE(reg.db->run("INSERT INTO campaign_pagers (campaign, serial, counts, target) SELECT id, '55555555', 1, "
                           "'capcode2=1200400' FROM campaigns"));
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "pager 87654321 is retired and still has a holder, \"Porter\"",
                          "capcode 1000001 is quarantined for pager 87654321 and in service on pager 87654322 (capcode1)",
                          "campaign \"move\" names pager 55555555, which the register no longer knows"}));
}

INSTANTIATE_TEST_SUITE_P(Both, FleetRegisterTest, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
