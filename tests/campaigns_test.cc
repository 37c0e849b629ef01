// Campaigns in the register, the same cases on SQLite and PostgreSQL: the
// pagers one concerns and their targets fixed when it is made, its
// progress read from the register, its refusals, its close.
#include <gtest/gtest.h>

#include "image/identity.h"
#include "image/settings.h"
#include "image/settings_rows.h"
#include "register/campaigns.h"
#include "register/database.h"
#include "register/capcode_plan.h"
#include "register/fleet.h"
#include "register/queries.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

using CampaignsTest = RegisterRig;

// The default image as pager `serial` with capcodes in the slots given
// (capcode1 first; 0 leaves a slot as the default image has it).
Image Carrying(const std::string& serial, std::vector<uint32_t> capcodes) {
  Image image = PagerImage(serial, capcodes.at(0));
  for (size_t k = 1; k < capcodes.size(); ++k)
    if (capcodes[k]) StoreAddress(image.data, kCapcodeSettings[k]->slot, capcodes[k]);
  return image;
}

RegisterOutcome Write(Register& reg, const Image& image) {
  WriteStart start;
  start.serial_before = start.serial_written = SerialNumber(image);
  start.image = image;
  WriteTicket ticket;
  if (RegisterOutcome out = BeginWrite(reg, start, ticket); !out.ok()) return out;
  WriteFinish finish;
  finish.result = "ok";
  finish.serial_after = start.serial_written;
  finish.written = image;
  return FinishWrite(reg, ticket, finish);
}

std::vector<std::string> Serials(const std::vector<CampaignPager>& pagers) {
  std::vector<std::string> out;
  for (const CampaignPager& p : pagers) out.push_back(p.serial);
  return out;
}

TEST_P(CampaignsTest, AReplaceConcernsEveryCarrierAndIsDoneWhenAWriteLeavesItsTarget) {
  Register reg = Open();
  reg.wall_time = [] { return std::time_t(1800000000); };
  // 1200345 in capcode4 of one pager, capcode5 of another; a third without
  // it; a lost one with it, apart.
  ASSERT_TRUE(Write(reg, Carrying("87654321", {1000001, 0, 0, 1200345})).ok());
  ASSERT_TRUE(Write(reg, Carrying("87654322", {1000002, 0, 0, 0, 1200345})).ok());
  ASSERT_TRUE(Write(reg, Carrying("87654323", {1000003})).ok());
  ASSERT_TRUE(Write(reg, Carrying("87654324", {1000004, 0, 0, 1200345})).ok());
  ASSERT_TRUE(SetHolder(reg, "87654322", "Registrar on call", "Cardiology").ok());
  ASSERT_TRUE(SetServiceState(reg, "87654324", ServiceState::kLost, "").ok());

  CampaignRequest request;
  request.name = "Crash team moves";
  request.replace = {"1200345=1200400"};
  CampaignMade made;
  ASSERT_TRUE(NewCampaign(reg, request, made).ok());
  EXPECT_EQ(made.pagers, 2u);
  EXPECT_EQ(made.apart, 1u);
  EXPECT_EQ(made.done, 0u);

  reg.wall_time = [] { return std::time_t(1800000100); };
  CampaignStatus s;
  ASSERT_TRUE(CampaignStatusOf(reg, "Crash team moves", {}, s).ok());
  EXPECT_EQ(s.campaign.changes.size(), 1u);
  EXPECT_EQ(s.campaign.changes[0].kind, "replace");
  EXPECT_EQ(s.to_do, 2u);
  EXPECT_EQ(s.percent(), 0);
  ASSERT_EQ(Serials(s.to_do_pagers), (std::vector<std::string>{"87654321", "87654322"}));
  EXPECT_EQ(s.to_do_pagers[0].target, "capcode4=1200400");
  EXPECT_EQ(s.to_do_pagers[1].target, "capcode5=1200400");
  EXPECT_EQ(s.to_do_pagers[1].holder, "Registrar on call");
  EXPECT_EQ(s.to_do_pagers[1].unit, "Cardiology");
  EXPECT_EQ(s.to_do_pagers[1].last_station, "bench1");
  EXPECT_EQ(s.to_do_pagers[1].last_seen, 1800000000);
  ASSERT_EQ(Serials(s.apart_pagers), (std::vector<std::string>{"87654324"}));
  EXPECT_EQ(s.apart_pagers[0].state, ServiceState::kLost);

  // A page of one, then the next after it.
  ASSERT_TRUE(CampaignStatusOf(reg, "Crash team moves", {1, ""}, s).ok());
  EXPECT_EQ(Serials(s.to_do_pagers), (std::vector<std::string>{"87654321"}));
  EXPECT_EQ(s.next_after, "87654321");
  ASSERT_TRUE(CampaignStatusOf(reg, "Crash team moves", {1, s.next_after}, s).ok());
  EXPECT_EQ(Serials(s.to_do_pagers), (std::vector<std::string>{"87654322"}));
  EXPECT_EQ(s.next_after, "");

  // Written since, by any command: at its target it is done, not else.
  ASSERT_TRUE(Write(reg, Carrying("87654321", {1000001, 0, 0, 1200400})).ok());
  ASSERT_TRUE(Write(reg, Carrying("87654322", {1000002, 0, 0, 0, 1200346})).ok());
  ASSERT_TRUE(CampaignStatusOf(reg, "Crash team moves", {}, s).ok());
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(s.to_do, 1u);
  EXPECT_EQ(s.percent(), 50);
  EXPECT_EQ(Serials(s.to_do_pagers), (std::vector<std::string>{"87654322"}));
  // A station's failure, as its claim records it, is done once a write
  // since leaves the pager at its target.
  ASSERT_FALSE(reg.db->run("UPDATE campaign_pagers SET status = 'failed', result = 'verify failed', at = 1800000100, "
                           "station = 'bench2' WHERE serial = '87654322'"));
  ASSERT_TRUE(CampaignStatusOf(reg, "Crash team moves", {}, s).ok());
  EXPECT_EQ(s.failed, 1u);
  ASSERT_EQ(Serials(s.failed_pagers), (std::vector<std::string>{"87654322"}));
  EXPECT_EQ(s.failed_pagers[0].result, "verify failed");
  EXPECT_TRUE(s.to_do_pagers.empty());
  ASSERT_TRUE(Write(reg, Carrying("87654322", {1000002, 0, 0, 0, 1200400})).ok());
  ASSERT_TRUE(CampaignStatusOf(reg, "Crash team moves", {}, s).ok());
  EXPECT_EQ(s.done, 2u);
  EXPECT_EQ(s.failed, 0u);
  EXPECT_TRUE(s.failed_pagers.empty());
  EXPECT_EQ(s.percent(), 100);
  ASSERT_TRUE(Write(reg, Carrying("87654322", {1000002, 0, 0, 0, 1200346})).ok());  // and back: to do again

  // A second campaign finds a pager already at its target done.
  request.name = "Second";
  request.replace = {"1000001=1000009"};
  ASSERT_TRUE(NewCampaign(reg, request, made).ok());
  request.name = "Third";
  request.replace = {};
  request.set = {"capcode4=1200400"};
  ASSERT_TRUE(NewCampaign(reg, request, made).ok());
  EXPECT_EQ(made.pagers, 3u);  // every pager not lost, broken or retired
  EXPECT_EQ(made.done, 1u);

  Campaign closed;
  size_t left = 0;
  ASSERT_TRUE(CloseCampaign(reg, "Crash team moves", closed, left).ok());
  EXPECT_EQ(left, 1u);
  EXPECT_TRUE(closed.closed());
  EXPECT_EQ(CloseCampaign(reg, "Crash team moves", closed, left).result, RegisterResult::kCampaignClosed);
  EXPECT_EQ(CloseCampaign(reg, "Nothing", closed, left).result, RegisterResult::kUnknownCampaign);
  std::vector<CampaignStatus> all;
  ASSERT_TRUE(ListCampaigns(reg, all).ok());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].campaign.name, "Crash team moves");
  EXPECT_TRUE(all[2].campaign.closed());
  EXPECT_EQ(all[2].done, 1u);
}

TEST_P(CampaignsTest, ASetAndAPlanGiveEachPagerItsTargetAndAStationCanReachIt) {
  Register reg = Open();
  ASSERT_TRUE(Write(reg, Carrying("87654321", {1000001, 0, 0, 1200345})).ok());
  ASSERT_TRUE(Write(reg, Carrying("87654322", {1000002})).ok());
  CampaignRequest request;
  request.name = "Ward 7'); DROP TABLE campaigns;--";
  request.set = {"FREQUENCY_MHZ=152.8400"};
  request.plan_name = "plan.csv";
  request.plan_text =
      "serial,holder,unit,slot,capcode,group\r\n"
      "87654321,Porter,,4,1200400,\r\n"
      "87654322,\"Nurse, night\",Ward 7,6,1200401,\r\n"
      ",Not yet,,1,1000050,\r\n"
      "55555555,Unseen,,1,1000060,\r\n";
  CampaignMade made;
  ASSERT_TRUE(NewCampaign(reg, request, made).ok()) << RegisterOutcomeText(NewCampaign(reg, request, made));
  EXPECT_EQ(made.pagers, 2u);
  EXPECT_EQ(made.notes, (std::vector<std::string>{"plan.csv: 1 row names no pager yet: not in the campaign",
                                                  "plan.csv: pager 55555555 is not in the register: not in the campaign"}));
  CampaignStatus s;
  ASSERT_TRUE(CampaignStatusOf(reg, request.name, {}, s).ok());
  EXPECT_EQ(s.campaign.name, request.name);
  ASSERT_EQ(s.to_do_pagers.size(), 2u);
  const std::string target = s.to_do_pagers[0].target;
  EXPECT_EQ(target, "capcode4=1200400\nfrequency_mhz=152.8400");
  EXPECT_EQ(s.to_do_pagers[1].target, "capcode6=1200401\nfrequency_mhz=152.8400");

  // What a station does with a target.
  Image image = Carrying("87654321", {1000001, 0, 0, 1200345});
  EXPECT_FALSE(ImageAtTarget(image, target));
  EXPECT_EQ(TargetChanges(image, target).front(), "capcode4 1200345 -> 1200400");
  std::string why;
  ASSERT_TRUE(ApplyCampaignTarget(image, target, &why)) << why;
  EXPECT_TRUE(ImageAtTarget(image, target));
  EXPECT_TRUE(TargetChanges(image, target).empty());
  EXPECT_EQ(SerialNumber(image), "87654321");
  std::vector<SettingChange> lines;
  EXPECT_FALSE(ParseCampaignTarget("no_such_setting=1", lines, &why));

  // A setting alone, read from each pager's last image: the fleet's pagers
  // are on 155.9750 MHz already.
  CampaignRequest channel;
  channel.name = "Same channel";
  channel.set = {"frequency_mhz=155.9750"};
  ASSERT_TRUE(NewCampaign(reg, channel, made).ok());
  EXPECT_EQ(made.pagers, 2u);
  EXPECT_EQ(made.done, 2u);
  channel.name = "New channel";
  channel.set = {"frequency_mhz=152.8400"};
  ASSERT_TRUE(NewCampaign(reg, channel, made).ok());
  EXPECT_EQ(made.done, 0u);
}

TEST_P(CampaignsTest, ThePlanAndTheGroupsNameFollowAReplace) {
  Register reg = Open();
  ASSERT_TRUE(Write(reg, Carrying("87654321", {1000001, 0, 0, 1200345})).ok());
  ASSERT_TRUE(Write(reg, Carrying("87654322", {1000002, 0, 0, 1200345, 1300000})).ok());
  PlanImport imported;
  ASSERT_TRUE(ImportPlan(reg, "plan.csv",
                         "serial,holder,unit,slot,capcode,group\n"
                         "87654321,Porter,,4,1200345,Crash team\n"
                         "87654322,Nurse,,4,Crash team,\n"
                         "87654322,Nurse,,5,1300000,Night\n",
                         false, imported)
                  .ok());
  ASSERT_TRUE(NameGroup(reg, 1300001, "Night (new)").ok());
  CampaignRequest request;
  request.name = "Moves";
  request.replace = {"1200345=1200400", "1300000=1300001"};
  CampaignMade made;
  ASSERT_TRUE(NewCampaign(reg, request, made).ok());
  EXPECT_EQ(made.notes, (std::vector<std::string>{"group \"Crash team\" is capcode 1200400 now (was 1200345)",
                                                  "the plan's 2 rows of capcode 1200345 now give 1200400",
                                                  "the plan's 1 row of capcode 1300000 now give 1300001"}));
  GroupRow g;
  ASSERT_TRUE(FindGroup(reg, 1200400, g).ok());
  EXPECT_EQ(g.name, "Crash team");
  EXPECT_EQ(FindGroup(reg, 1200345, g).result, RegisterResult::kUnknownGroup);
  ASSERT_TRUE(FindGroup(reg, 1300000, g).ok());  // the new capcode had a name of its own
  EXPECT_EQ(g.name, "Night");
  std::string csv;
  ASSERT_TRUE(ExportPlan(reg, csv).ok());
  EXPECT_EQ(csv,
            "serial,holder,unit,slot,capcode,group\n"
            "87654321,Porter,,4,1200400,Crash team\n"
            "87654322,Nurse,,4,1200400,Crash team\n"
            "87654322,Nurse,,5,1300001,Night (new)\n");
  ASSERT_TRUE(ImportPlan(reg, "now.csv", csv, true, imported).ok());
  EXPECT_TRUE(imported.changes.empty()) << imported.changes.front();
}

TEST_P(CampaignsTest, BadChangesAreRefusedAndNothingIsMade) {
  Register reg = Open();
  ASSERT_TRUE(Write(reg, Carrying("87654321", {1000001, 0, 0, 1200345})).ok());
  ASSERT_TRUE(Write(reg, Carrying("87654322", {1000002, 0, 0, 1200345})).ok());
  ASSERT_TRUE(Write(reg, Carrying("87654323", {1000003})).ok());
  CampaignRequest taken;
  taken.name = "Taken";
  taken.replace = {"1200345=1200400"};
  CampaignMade made;
  ASSERT_TRUE(NewCampaign(reg, taken, made).ok());

  struct Case {
    std::vector<std::string> replace, set;
    std::string plan, name = "New";
    RegisterResult result = RegisterResult::kBadInput;
    std::string says;
  };
  const Case cases[] = {
      {{}, {}, "", "New", RegisterResult::kBadInput, "needs at least one"},
      {{"1200345=1200400"}, {}, "", "Taken", RegisterResult::kNameTaken, "already"},
      {{}, {}, "", "", RegisterResult::kBadInput, "the campaign's name needs 1 to 200"},
      {{"1200345"}, {}, "", "New", RegisterResult::kBadInput, "OLD=NEW"},
      {{"1200345=2097152"}, {}, "", "New", RegisterResult::kBadInput, "NEW needs a capcode"},
      {{"1200345=1200345"}, {}, "", "New", RegisterResult::kBadInput, "changes nothing"},
      {{"1299999=1200400"}, {}, "", "New", RegisterResult::kBadInput, "no pager in the register carries"},
      {{"1200345=1000003"}, {}, "", "New", RegisterResult::kBadInput, "pager 87654323's individual capcode"},
      {{"1200345=1200400", "1200345=1200401"}, {}, "", "New", RegisterResult::kBadInput, "given twice"},
      {{}, {"no_such=1"}, "", "New", RegisterResult::kBadInput, "no setting named \"no_such\""},
      {{}, {"frequency_mhz=99.0000"}, "", "New", RegisterResult::kBadInput, "frequency_mhz"},
      {{}, {"serial_number=12345678"}, "", "New", RegisterResult::kBadInput, "keeps its own serial"},
      {{}, {"password=1234"}, "", "New", RegisterResult::kBadInput, "read-only"},
      {{}, {"capcode1=1000100"}, "", "New", RegisterResult::kBadInput, "would share capcode 1000100"},
      {{"1200345=1200400"}, {"capcode4=1200500"}, "", "New", RegisterResult::kBadInput, "both 1200400"},
      {{}, {}, "serial,holder,unit,slot,capcode,group\n87654321,,,4,next:1200400-1200499,\n", "New",
       RegisterResult::kBadInput, "plan.csv:2: next:"},
      {{}, {}, "serial,holder,unit,slot,capcode,group\n87654321,,,9,1200400,\n", "New", RegisterResult::kBadInput,
       "plan.csv:2: unknown slot"},
  };
  for (const Case& c : cases) {
    CampaignRequest request;
    request.name = c.name;
    request.replace = c.replace;
    request.set = c.set;
    if (!c.plan.empty()) {
      request.plan_name = "plan.csv";
      request.plan_text = c.plan;
    }
    RegisterOutcome got = NewCampaign(reg, request, made);
    EXPECT_EQ(got.result, c.result) << c.says;
    EXPECT_NE(got.reason.find(c.says), std::string::npos) << got.reason;
  }
  std::vector<CampaignStatus> all;
  ASSERT_TRUE(ListCampaigns(reg, all).ok());
  EXPECT_EQ(all.size(), 1u);

  // What no command leaves behind, made by hand, is what check finds.
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_TRUE(problems.empty());
  ASSERT_FALSE(reg.db->run("UPDATE campaign_pagers SET status = 'half' WHERE serial = '87654321'"));
  ASSERT_FALSE(reg.db->run("UPDATE campaign_pagers SET target = 'capcode9=1' WHERE serial = '87654322'"));
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "pager 87654321 of campaign \"Taken\" is \"half\", neither to do, done nor failed",
                          "pager 87654322 of campaign \"Taken\": no setting in the target line \"capcode9=1\""}));
}

INSTANTIATE_TEST_SUITE_P(Both, CampaignsTest, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
