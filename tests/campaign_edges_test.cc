// Campaigns where they meet the rest of the register: a new capcode some
// pager has a claim on, a page of pagers to do past those done
// since, and a station's claim that another station took over, on SQLite
// and PostgreSQL alike.
#include <gtest/gtest.h>

#include "image/settings_rows.h"
#include "register/campaign_claims.h"
#include "register/campaigns.h"
#include "register/database.h"
#include "register/fleet.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

using CampaignEdges = RegisterRig;

// Pager `serial` written and verified with `capcode1`, and 1200345 in its
// capcode4 (a group's, unless the test makes slot 4 individual).
RegisterOutcome WriteCarrier(Register& reg, const std::string& serial, uint32_t capcode1,
                             uint32_t capcode4 = 1200345) {
  WriteStart start;
  start.serial_before = start.serial_written = serial;
  start.image = PagerImage(serial, capcode1);
  StoreAddress(start.image.data, SettingNamed("capcode4").slot, capcode4);
  WriteTicket ticket;
  if (RegisterOutcome out = BeginWrite(reg, start, ticket); !out.ok()) return out;
  WriteFinish finish;
  finish.result = "ok";
  finish.serial_after = serial;
  finish.written = start.image;
  return FinishWrite(reg, ticket, finish);
}

RegisterOutcome MakeCampaign(Register& reg, const std::string& name, const std::string& replace) {
  CampaignRequest request;
  request.name = name;
  request.replace = {replace};
  CampaignMade made;
  return NewCampaign(reg, request, made);
}

// A new capcode that would be individual is refused while it would be two
// pagers' (the old one individual on both) or a write under way has it
// reserved.
TEST_P(CampaignEdges, ANewCapcodeSomePagerStillHasAClaimOnIsRefused) {
  Register reg = Open();
  ASSERT_TRUE(WriteCarrier(reg, "50000011", 1000011).ok());
  ASSERT_TRUE(WriteCarrier(reg, "50000012", 1000012).ok());
  WriteStart running;
  running.serial_before = running.serial_written = "50000042";
  running.image = PagerImage("50000042", 1000099);
  WriteTicket ticket;
  ASSERT_TRUE(BeginWrite(reg, running, ticket).ok());  // 1000099 reserved, never ended

  struct Case {
    const char* replace;
    std::vector<int> individual;
    const char* says;
  } cases[] = {
      {"1200345=1200401", {1, 4}, "is individual on 2 pagers"},
      {"1000011=1000099", {1}, "is reserved for a write of pager 50000042"},
  };
  for (const Case& c : cases) {
    reg.individual_slots = c.individual;
    const RegisterOutcome out = MakeCampaign(reg, "move", c.replace);
    EXPECT_EQ(out.result, RegisterResult::kBadInput) << c.replace;
    EXPECT_NE(out.reason.find(c.says), std::string::npos) << c.replace << ": " << out.reason;
  }
  Campaign none;
  EXPECT_EQ(FindCampaign(reg, "move", none).result, RegisterResult::kUnknownCampaign);
}

// Pagers done since the campaign was made are passed over, and the page
// still holds as many pagers to do as it was asked for.
TEST_P(CampaignEdges, APageOfPagersToDoIsFullPastThoseDoneSince) {
  Register reg = Open();
  reg.wall_time = [] { return std::time_t(1800000000); };
  for (int k = 1; k <= 5; ++k)
    ASSERT_TRUE(WriteCarrier(reg, "5000010" + std::to_string(k), 1000100 + uint32_t(k)).ok());
  ASSERT_TRUE(MakeCampaign(reg, "move", "1200345=1200400").ok());
  for (const char* serial : {"50000101", "50000102"})
    ASSERT_TRUE(WriteCarrier(reg, serial, 1000100 + uint32_t(serial[7] - '0'), 1200400).ok());
  CampaignStatus status;
  ASSERT_TRUE(CampaignStatusOf(reg, "move", Page{2, ""}, status).ok());
  EXPECT_EQ(status.done, 2u);
  EXPECT_EQ(status.to_do, 3u);
  std::vector<std::string> page;
  for (const CampaignPager& p : status.to_do_pagers) page.push_back(p.serial);
  EXPECT_EQ(page, (std::vector<std::string>{"50000103", "50000104"}));
  EXPECT_EQ(status.next_after, "50000104");
}

// A pager at its target whose write since never verified (cut off, or
// never told its end) holds nobody knows what: it is to do again.
TEST_P(CampaignEdges, APagerWhoseLastWriteDidNotVerifyIsNotDone) {
  Register reg = Open();
  for (const char* serial : {"50000301", "50000302"})
    ASSERT_TRUE(WriteCarrier(reg, serial, 1000300 + uint32_t(serial[7] - '0')).ok());
  ASSERT_TRUE(MakeCampaign(reg, "move", "1200345=1200400").ok());
  for (const char* serial : {"50000301", "50000302"}) {
    ASSERT_TRUE(WriteCarrier(reg, serial, 1000300 + uint32_t(serial[7] - '0'), 1200400).ok());
    WriteStart start;
    start.serial_before = start.serial_written = serial;
    start.image = PagerImage(serial, 1000310 + uint32_t(serial[7] - '0'));
    WriteTicket ticket;
    ASSERT_TRUE(BeginWrite(reg, start, ticket).ok());
    if (serial[7] == '1') {  // cut off; 50000302's never tells its end
      WriteFinish finish;
      finish.ending = WriteEnding::kCutOff;
      finish.result = "cut off";
      ASSERT_TRUE(FinishWrite(reg, ticket, finish).ok());
    }
  }
  CampaignStatus status;
  ASSERT_TRUE(CampaignStatusOf(reg, "move", Page{}, status).ok());
  EXPECT_EQ(status.done, 0u);
  EXPECT_EQ(status.to_do, 2u);
}

// A claim another station took over once it was stale stays that
// station's, whatever the first station's write or record then says.
TEST_P(CampaignEdges, AClaimTakenOverIsKeptByTheStationThatTookIt) {
  std::time_t now = 1800000000;
  Register line1 = Open("line1"), line2 = Open("line2");
  for (Register* reg : {&line1, &line2}) reg->wall_time = [&now] { return now; };
  for (const char* serial : {"50000201", "50000202"})
    ASSERT_TRUE(WriteCarrier(line1, serial, 1000200 + uint32_t(serial[7] - '0')).ok());
  ASSERT_TRUE(MakeCampaign(line1, "move", "1200345=1200400").ok());
  CampaignRef campaign;
  ASSERT_TRUE(FindCampaignToWrite(line1, "move", campaign).ok());
  auto start = [&](const std::string& serial) {
    WriteStart s;
    s.command = "station";
    s.serial_before = s.serial_written = serial;
    s.image = PagerImage(serial, 1000200 + uint32_t(serial[7] - '0'));
    s.campaign = campaign;
    return s;
  };
  auto row = [&](const std::string& serial) {
    std::vector<SqlRow> rows;
    EXPECT_FALSE(line1.db->run("SELECT status, COALESCE(writing_station, '-') FROM campaign_pagers WHERE serial = ?",
                               {serial}, &rows));
    return rows.empty() ? std::string() : rows[0][0].value_or("") + " " + rows[0][1].value_or("");
  };

  // line1's write of 50000201 hangs past the stale bound; line2 takes it
  // over, then line1's write ends cut off.
  WriteTicket first, second;
  ASSERT_TRUE(BeginWrite(line1, start("50000201"), first).ok());
  now += kCampaignClaimStaleSeconds;
  ASSERT_TRUE(BeginWrite(line2, start("50000201"), second).ok());
  WriteFinish cut;
  cut.ending = WriteEnding::kCutOff;
  cut.result = "cut off";
  ASSERT_TRUE(FinishWrite(line1, first, cut).ok());
  EXPECT_EQ(row("50000201"), "to do line2");

  // line2 is writing 50000202; line1 records it as refused on its bench.
  WriteTicket third;
  ASSERT_TRUE(BeginWrite(line2, start("50000202"), third).ok());
  ASSERT_TRUE(RecordCampaignPager(line1, campaign, "50000202", false, "refused").ok());
  EXPECT_EQ(row("50000202"), "to do line2");
}

INSTANTIATE_TEST_SUITE_P(Both, CampaignEdges, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
