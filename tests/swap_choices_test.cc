// What a swap makes of the old pager's state, which pagers may take its
// place, and a pager swapped, found and written again swapped once more,
// on SQLite and PostgreSQL alike.
#include <gtest/gtest.h>

#include "register/fleet.h"
#include "register/pager_swap.h"
#include "register/queries.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

constexpr char kOld[] = "87654399";

TEST(SwapOldState, AskedWinsElseAQuarantinedStateIsKeptElseLost) {
  using S = ServiceState;
  struct Case {
    S asked, current, becomes;
  } cases[] = {
      {S::kNone, S::kNone, S::kLost},          {S::kNone, S::kInService, S::kLost},
      {S::kNone, S::kSpare, S::kLost},         {S::kNone, S::kLost, S::kLost},
      {S::kNone, S::kBroken, S::kBroken},      {S::kNone, S::kRetired, S::kRetired},
      {S::kRetired, S::kLost, S::kRetired},    {S::kBroken, S::kInService, S::kBroken},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SwapOldState(c.asked, c.current), c.becomes)
        << ServiceStateText(c.asked) << " asked, " << ServiceStateText(c.current) << " now";
}

using SwapChoices = RegisterRig;

// The swap as the write path makes it: `image` onto pager `serial`, which
// keeps its own serial, verified.
RegisterOutcome Swap(Register& reg, const std::string& serial, const Image& image) {
  WriteStart start;
  start.command = "swap";
  start.serial_before = start.serial_written = serial;
  start.image = image;
  start.swap_from = kOld;
  WriteTicket ticket;
  if (RegisterOutcome out = BeginWrite(reg, start, ticket); !out.ok()) return out;
  WriteFinish finish;
  finish.result = "ok";
  finish.serial_after = serial;
  finish.written = image;
  return FinishWrite(reg, ticket, finish);
}

TEST_P(SwapChoices, ARetiredPagerNeverTakesTheOldOnesPlace) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, kOld, 1200345).ok());
  ASSERT_TRUE(WritePager(reg, "87654321", 1000500).ok());
  ASSERT_TRUE(SetServiceState(reg, "87654321", ServiceState::kRetired, "").ok());
  const RegisterOutcome out = Swap(reg, "87654321", PagerImage("87654321", 1200345));
  EXPECT_EQ(out.result, RegisterResult::kSwapRefused);
  EXPECT_NE(out.reason.find("is marked retired"), std::string::npos) << out.reason;
}

// Swapped away, then found and written again: it holds something to hand
// over once more.
TEST_P(SwapChoices, APagerFoundAndWrittenAfterItsSwapMayBeSwappedAgain) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, kOld, 1200345).ok());
  ASSERT_TRUE(WritePager(reg, "87654321", 1000500).ok());
  ASSERT_TRUE(Swap(reg, "87654321", PagerImage("87654321", 1200345)).ok());
  WriteStart found;
  found.serial_before = found.serial_written = kOld;
  found.image = PagerImage(kOld, 1200999);
  found.found = true;
  WriteTicket ticket;
  ASSERT_TRUE(BeginWrite(reg, found, ticket).ok());
  WriteFinish finish;
  finish.serial_after = kOld;
  finish.written = found.image;
  ASSERT_TRUE(FinishWrite(reg, ticket, finish).ok());

  ASSERT_TRUE(WritePager(reg, "11111111", 1000600).ok());
  SwapSource source;
  const RegisterOutcome looked = FindSwapSource(reg, kOld, source);
  ASSERT_TRUE(looked.ok()) << looked.reason;
  EXPECT_EQ(ImageCapcodes(source.image)[0], 1200999u);
  const RegisterOutcome again = Swap(reg, "11111111", PagerImage("11111111", 1200999));
  ASSERT_TRUE(again.ok()) << RegisterOutcomeText(again);
  ASSERT_TRUE(again.handed_over);
  EXPECT_EQ(again.handed_over->new_serial, "11111111");
}

INSTANTIATE_TEST_SUITE_P(Both, SwapChoices, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
