// The claim that keeps two stations from writing one campaign pager at
// once, taken as the write begins and given back as it ends, on SQLite and
// PostgreSQL alike.
#include <gtest/gtest.h>

#include "register/campaign_claims.h"
#include "platform/local_time.h"
#include "register/database.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

// Lets two stations, line1 and line2, compete for the pagers of one campaign and reads the
// campaign_pagers rows to see who holds the claim. BeginWrite takes the claim and fills a ticket,
// and FinishWrite needs that ticket to give the claim back. Some tests change rows by SQL to set
// up a claim left behind or a closed campaign. Both stations' clocks stand at this fixed time, so
// claim ages and the times in messages are exact.
constexpr std::time_t kNow = 1'800'000'000;

struct Fixture {
  Register line1, line2;
  CampaignRef campaign;
};

struct CampaignClaims : RegisterRig {
  // Two stations on one register, with campaign "move" concerning pagers
  // 50000001 and 50000002 (its rows made as the campaign's maker makes them).
  void MakeCampaign(Fixture& f) {
    f.line1 = Open("line1");
    f.line2 = Open("line2");
    // Both registers need the same fixed time: line1 stamps a claim with it, and line2 judges the
    // claim's age and words its refusal by it.
    for (Register* reg : {&f.line1, &f.line2}) reg->wall_time = [] { return kNow; };
    Database& db = *f.line1.db;
    ASSERT_FALSE(db.run("INSERT INTO campaigns (name, made_at, station) VALUES ('move', 0, 'desk')"));
    // The SELECT has no WHERE, so it gives one row per serial only while "move" is the sole
    // campaign in the table.
    for (const char* serial : {"50000001", "50000002"})
      ASSERT_FALSE(db.run("INSERT INTO campaign_pagers (campaign, serial, counts, target) SELECT id, ?, 1, "
                          "'capcode5=1200400' FROM campaigns",
                          {serial}));
    ASSERT_TRUE(FindCampaignToWrite(f.line1, "move", f.campaign).ok());
  }
};

// The pager's row as status, writing station, last station and whether an event is linked, with
// "-" for null. The event's id is reduced to a word so that rows can be compared with literals. An
// unknown serial gives an empty vector, so a caller that indexes the result must ask for a serial
// that MakeCampaign added.
std::vector<std::string> Row(Register& reg, const std::string& serial) {
  std::vector<SqlRow> rows;
  EXPECT_FALSE(reg.db->run("SELECT status, COALESCE(writing_station, '-'), COALESCE(station, '-'), "
                           "CASE WHEN event IS NULL THEN '-' ELSE 'event' END FROM campaign_pagers WHERE serial = ?",
                           {serial}, &rows));
  if (rows.empty()) return {};
  return {rows[0][0].value_or(""), rows[0][1].value_or(""), rows[0][2].value_or(""), rows[0][3].value_or("")};
}

// The serial is the same before and after, so the pager keeps its identity; capcode1 goes into the
// image, where it can collide with a capcode another pager holds.
WriteStart CampaignStart(const std::string& serial, uint32_t capcode1, const CampaignRef& campaign) {
  WriteStart start;
  start.command = "station";
  start.serial_before = start.serial_written = serial;
  start.image = PagerImage(serial, capcode1);
  start.campaign = campaign;
  return start;
}

TEST_P(CampaignClaims, ASecondStationIsRefusedWhileTheFirstWritesAndEveryEndingGivesTheClaimBack) {
  Fixture f;
  MakeCampaign(f);
  struct Case {
    WriteEnding ending;
    const char* status;
  } cases[] = {{WriteEnding::kVerified, "done"}, {WriteEnding::kCutOff, "failed"}, {WriteEnding::kRefused, "failed"}};
  // The rounds share one pager, so each BeginWrite after the first also proves that the ending
  // before it freed the claim, and that a pager marked done or failed can be written again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    WriteTicket first, second;
    ASSERT_TRUE(BeginWrite(f.line1, CampaignStart("50000001", 1000001, f.campaign), first).ok());
    EXPECT_EQ(Row(f.line1, "50000001")[1], "line1");
    const RegisterOutcome refused = BeginWrite(f.line2, CampaignStart("50000001", 1000001, f.campaign), second);
    ASSERT_EQ(refused.result, RegisterResult::kClaimedElsewhere);
    EXPECT_EQ(RegisterOutcomeText(refused), "pager 50000001 is being written by station line1 since " + LocalTime(kNow) +
                                                " (campaign \"move\"): put it on again once that write has ended");
    EXPECT_EQ(second.event_id, 0) << "the refused write began nothing";
    WriteFinish finish;
    finish.ending = c.ending;
    finish.result = c.status;
    finish.serial_after = "50000001";
    ASSERT_TRUE(FinishWrite(f.line1, first, finish).ok());
    // The claim is gone, while the station that wrote and the link to its event stay in the row.
    EXPECT_EQ(Row(f.line1, "50000001"), (std::vector<std::string>{c.status, "-", "line1", "event"}));
  }
  // Free again: the other station takes it.
  WriteTicket taken;
  EXPECT_TRUE(BeginWrite(f.line2, CampaignStart("50000001", 1000001, f.campaign), taken).ok());
  EXPECT_EQ(Row(f.line2, "50000001")[1], "line2");
}

// A claim left by a station that was killed mid-write: its own station
// takes it back at once, any other once it is stale.
TEST_P(CampaignClaims, AClaimLeftBehindIsTakenBackByItsStationOrByAnyOnceStale) {
  Fixture f;
  MakeCampaign(f);
  // The stale limit is inclusive: a claim aged exactly kCampaignClaimStaleSeconds may be taken,
  // one a second younger may not. In the last row the holder is line2 itself, so an age of 1
  // second is enough.
  struct Case {
    const char* holder;
    std::time_t age;
    bool line2_takes_it;
  } cases[] = {
      {"line9", kCampaignClaimStaleSeconds - 1, false},
      {"line9", kCampaignClaimStaleSeconds, true},
      {"line2", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.holder) + " " + std::to_string(c.age) + " s ago");
    // Writing the claim straight into the row leaves it with no ticket that could end it, as after
    // a killed station.
    ASSERT_FALSE(f.line1.db->run("UPDATE campaign_pagers SET writing_station = ?, writing_since = ? WHERE serial = "
                                 "'50000002'",
                                 {c.holder, int64_t(kNow - c.age)}));
    WriteTicket ticket;
    const RegisterOutcome out = BeginWrite(f.line2, CampaignStart("50000002", 1000002, f.campaign), ticket);
    EXPECT_EQ(out.result, c.line2_takes_it ? RegisterResult::kOk : RegisterResult::kClaimedElsewhere)
        << RegisterOutcomeText(out);
    EXPECT_EQ(Row(f.line2, "50000002")[1], c.line2_takes_it ? "line2" : c.holder);
    // Only a write that began has a ticket to finish; ending it gives the claim back before the
    // next case sets its own.
    if (out.ok()) {
      WriteFinish finish;
      finish.ending = WriteEnding::kRefused;
      ASSERT_TRUE(FinishWrite(f.line2, ticket, finish).ok());
    }
  }
}

// A write the register refuses after the claim leaves no claim behind: the
// whole beginning is one transaction.
TEST_P(CampaignClaims, AWriteRefusedAsItBeginsLeavesNoClaim) {
  Fixture f;
  MakeCampaign(f);
  // This pager is outside the campaign, so the refusal below comes from the capcode and not from a
  // claim.
  ASSERT_TRUE(WritePager(f.line1, "60000000", 1000001).ok());  // holds capcode1 1000001
  WriteTicket ticket;
  EXPECT_EQ(BeginWrite(f.line2, CampaignStart("50000001", 1000001, f.campaign), ticket).result,
            RegisterResult::kCapcodeHeld);
  // The row is as MakeCampaign left it, status included, so the claim was rolled back along with
  // the rest.
  EXPECT_EQ(Row(f.line2, "50000001"), (std::vector<std::string>{"to do", "-", "-", "-"}));
}

TEST_P(CampaignClaims, AClosedOrUnknownCampaignIsRefusedByName) {
  Fixture f;
  MakeCampaign(f);
  ASSERT_FALSE(f.line1.db->run("UPDATE campaigns SET closed_at = ?, closed_station = 'desk'", {int64_t(kNow)}));
  CampaignRef ref;
  const RegisterOutcome closed = FindCampaignToWrite(f.line1, "move", ref);
  EXPECT_EQ(closed.result, RegisterResult::kCampaignClosed);
  EXPECT_EQ(closed.reason, "campaign \"move\" was closed " + LocalTime(kNow) + " at desk: its pagers are written no more");
  // The name holds a quote and SQL text of its own; it has to be looked up as a plain name and
  // come back in the message character for character.
  const RegisterOutcome unknown = FindCampaignToWrite(f.line1, "Ward 7'); DROP TABLE campaigns;--", ref);
  EXPECT_EQ(unknown.result, RegisterResult::kUnknownCampaign);
  EXPECT_EQ(unknown.reason,
            "no campaign \"Ward 7'); DROP TABLE campaigns;--\" in the register (register campaign new makes one)");
}

// Each TEST_P above runs once per backend, so a change to the claim's SQL has to hold in both
// dialects.
INSTANTIATE_TEST_SUITE_P(Both, CampaignClaims, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
