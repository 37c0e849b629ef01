// How a write's ending leaves the other pagers it touched: a takeover that
// never reached EWEN takes nothing, the serial a chip gave up goes back to
// where it stood, and a lost pager is refused under whichever serial it is
// written, on SQLite and PostgreSQL alike.
#include <gtest/gtest.h>

#include "register/fleet.h"
#include "register/queries.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

using RegisterWriteEndings = RegisterRig;

// --reassign of a capcode held elsewhere, stopped before EWEN: the pager it
// was to be taken from still holds it, and has lost nothing.
TEST_P(RegisterWriteEndings, ATakeoverRefusedBeforeEwenLeavesTheHolderItsCapcode) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "42000001", 1300500).ok());
  ASSERT_TRUE(WritePager(reg, "42000002", 1300500, {}, WriteEnding::kRefused, nullptr, true).ok());
  std::vector<CapcodeHolder> holders;
  ASSERT_TRUE(WhoHolds(reg, 1300500, holders).ok());
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].serial, "42000001");
  EXPECT_EQ(holders[0].how, CapcodeHolder::kHolds);
  PagerRecord held;
  ASSERT_TRUE(FindPager(reg, "42000001", held).ok());
  EXPECT_EQ(held.capcodes[0], 1300500u);
  EXPECT_TRUE(held.lost.empty());
}

// A chip verified under a new serial: the serial it answered with before
// is no pager being written any more.
TEST_P(RegisterWriteEndings, TheSerialAChipGaveUpGoesBackToWhereItStood) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "42000011", 1300600).ok());
  WriteStart start;
  start.serial_before = "42000011";
  start.serial_written = "42000012";
  start.image = PagerImage("42000012", 1300601);
  WriteTicket ticket;
  ASSERT_TRUE(BeginWrite(reg, start, ticket).ok());
  WriteFinish finish;
  finish.serial_after = "42000012";
  finish.written = start.image;
  ASSERT_TRUE(FinishWrite(reg, ticket, finish).ok());
  PagerRecord gave_up;
  ASSERT_TRUE(FindPager(reg, "42000011", gave_up).ok());
  EXPECT_EQ(gave_up.state, PagerState::kVerified) << PagerStateText(gave_up.state);
}

// A lost pager's chip on the bench is refused before EWEN whether it keeps
// its serial or is given another.
TEST_P(RegisterWriteEndings, ALostPagerIsRefusedUnderAnySerialItIsWrittenWith) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "42000021", 1300700).ok());
  ASSERT_TRUE(SetServiceState(reg, "42000021", ServiceState::kLost, "").ok());
  for (const char* written : {"42000021", "42000022"}) {
    WriteStart start;
    start.serial_before = "42000021";
    start.serial_written = written;
    start.image = PagerImage(written, 1300701);
    WriteTicket ticket;
    const RegisterOutcome out = BeginWrite(reg, start, ticket);
    EXPECT_EQ(out.result, RegisterResult::kPagerLost) << written << ": " << RegisterOutcomeText(out);
    EXPECT_EQ(ticket.event_id, 0) << written;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, RegisterWriteEndings, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace t726
