// A pager swapped for a spare in the register: the hand-over in the write's
// closing transaction, what a swap cut off leaves, and the refusals before
// anything starts, the same cases on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "register/database.h"
#include "register/fleet.h"
#include "register/pager_swap.h"
#include "register/queries.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

using RegisterSwapTest = RegisterRig;

constexpr char kOld[] = "87654399";
constexpr char kSpare[] = "87654321";

// The write of a swap as the write path makes it: `image` (the old pager's,
// or as edited) onto pager `serial`, which keeps its own serial.
RegisterOutcome SwapWrite(Register& reg, const std::string& serial, const Image& image, WriteEnding ending,
                          ServiceState old_state = ServiceState::kNone, const std::string& old = kOld) {
  WriteStart start;
  start.command = "swap";
  start.serial_before = serial;
  start.serial_written = serial;
  start.image = image;
  start.swap_from = old;
  start.swap_old_state = old_state;
  WriteTicket ticket;
  RegisterOutcome out = BeginWrite(reg, start, ticket);
  if (!out.ok()) return out;
  WriteFinish finish;
  finish.ending = ending;
  finish.result = ending == WriteEnding::kVerified ? "ok" : "cut off";
  finish.serial_after = ending == WriteEnding::kVerified ? serial : "unknown";
  finish.before = PagerImage(serial, 1000500);
  finish.written = image;
  return FinishWrite(reg, ticket, finish);
}

// The old pager's image as the new one is written with it: its own serial.
Image OldImageOn(Register& reg, const std::string& serial) {
  SwapSource source;
  EXPECT_TRUE(FindSwapSource(reg, kOld, source).ok());
  Image image = source.image;
  Image own = PagerImage(serial, 0);
  const Setting& s = SettingNamed("serial_number");
  for (int k = 0; k < s.digits; ++k) {
    const DigitPlace p = DigitAt(s, k);
    image.data[size_t(p.byte)] = own.data[size_t(p.byte)];
  }
  return image;
}

struct Standing {
  PagerRecord pager;
  std::vector<QuarantinedCapcode> quarantined;
  size_t events = 0;
};
Standing StandingOf(Register& reg, const std::string& serial) {
  Standing s;
  EXPECT_TRUE(FindPager(reg, serial, s.pager).ok());
  std::vector<QuarantinedCapcode> all;
  EXPECT_TRUE(ListQuarantined(reg, all).ok());
  for (const QuarantinedCapcode& q : all)
    if (q.serial == serial) s.quarantined.push_back(q);
  std::vector<HistoryEvent> events;
  EXPECT_TRUE(PagerHistory(reg, serial, events).ok());
  s.events = events.size();
  return s;
}

// The old pager with its holder and individual capcode, and the spare seen once.
void Fleet(Register& reg) {
  ASSERT_TRUE(WritePager(reg, kOld, 1200345).ok());
  ASSERT_TRUE(SetHolder(reg, kOld, "Registrar on call", "Cardiology").ok());
  ASSERT_TRUE(WritePager(reg, kSpare, 1000500).ok());
  ASSERT_TRUE(SetServiceState(reg, kSpare, ServiceState::kSpare, "").ok());
}

TEST_P(RegisterSwapTest, ALostPagersPlaceGoesToTheSpareInOneStepAndBothHistoriesShowIt) {
  Register reg = Open();
  Fleet(reg);
  // Marked lost first: its capcode is quarantined until the swap moves it.
  ASSERT_TRUE(SetServiceState(reg, kOld, ServiceState::kLost, "left in a taxi").ok());
  RegisterOutcome done = SwapWrite(reg, kSpare, OldImageOn(reg, kSpare), WriteEnding::kVerified);
  ASSERT_TRUE(done.ok()) << RegisterOutcomeText(done);
  ASSERT_TRUE(done.handed_over);
  EXPECT_EQ(done.handed_over->holder, "Registrar on call");
  EXPECT_EQ(done.handed_over->capcodes, (std::vector<std::pair<int, uint32_t>>{{1, 1200345}}));
  EXPECT_EQ(done.handed_over->old_state, ServiceState::kLost);  // kept: it was lost already

  const Standing spare = StandingOf(reg, kSpare);
  EXPECT_EQ(spare.pager.holder, "Registrar on call");
  EXPECT_EQ(spare.pager.unit, "Cardiology");
  EXPECT_EQ(spare.pager.capcodes[0], 1200345u);
  EXPECT_EQ(spare.pager.service, ServiceState::kInService);
  EXPECT_EQ(spare.pager.service_note, "replaces pager 87654399");
  const Standing old = StandingOf(reg, kOld);
  EXPECT_EQ(old.pager.holder, "");
  EXPECT_EQ(old.pager.service, ServiceState::kLost);
  EXPECT_EQ(old.pager.capcodes[0], 0u);  // no longer its
  EXPECT_TRUE(old.quarantined.empty());  // moved, not kept from the spare
  std::vector<CapcodeHolder> holders;
  ASSERT_TRUE(WhoHolds(reg, 1200345, holders).ok());
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].serial, kSpare);
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckFleet(reg, problems).ok());
  EXPECT_TRUE(problems.empty()) << problems[0];
  // next: never hands the capcode out again: the spare holds it.
  std::vector<uint32_t> free;
  ASSERT_TRUE(ListFree(reg, {1200345, 1200345, 1}, 1, free).ok());
  EXPECT_TRUE(free.empty());

  for (const char* serial : {kOld, kSpare}) {
    std::vector<HistoryEvent> events;
    ASSERT_TRUE(PagerHistory(reg, serial, events).ok());
    const HistoryEvent& e = events.back();
    EXPECT_EQ(e.command, "hand-over") << serial;
    EXPECT_EQ(e.serial_before, kOld);
    EXPECT_EQ(e.serial_after, kSpare);
    EXPECT_EQ(e.result, "holder \"Registrar on call\", unit \"Cardiology\", capcode1 1200345 to pager 87654321; "
                        "pager 87654399 marked lost");
  }
  // Swapped once, it has nothing left to hand over.
  ASSERT_TRUE(WritePager(reg, "11111111", 1000600).ok());
  SwapSource again;
  RegisterOutcome twice = FindSwapSource(reg, kOld, again);
  EXPECT_EQ(twice.result, RegisterResult::kSwapRefused);
  EXPECT_NE(twice.reason.find("was swapped for pager 87654321 on "), std::string::npos) << twice.reason;
  EXPECT_EQ(SwapWrite(reg, "11111111", PagerImage("11111111", 1200345), WriteEnding::kVerified).result,
            RegisterResult::kSwapRefused);
}

TEST_P(RegisterSwapTest, WhatTheReplacementDoesNotCarryStaysTheOldPagersAndQuarantined) {
  Register reg = Open();
  Fleet(reg);
  reg.individual_slots = {1, 4};
  // Capcode 4 the old pager held individually too; the image written keeps
  // capcode 1 and gives slot 4 another.
  Image image = OldImageOn(reg, kSpare);
  StoreAddress(image.data, SettingNamed("capcode4").slot, 1000700);
  RegisterOutcome done = SwapWrite(reg, kSpare, image, WriteEnding::kVerified, ServiceState::kBroken);
  ASSERT_TRUE(done.ok()) << RegisterOutcomeText(done);
  EXPECT_EQ(done.handed_over->capcodes, (std::vector<std::pair<int, uint32_t>>{{1, 1200345}}));
  const Standing old = StandingOf(reg, kOld);
  EXPECT_EQ(old.pager.service, ServiceState::kBroken);
  ASSERT_EQ(old.quarantined.size(), 1u);
  EXPECT_EQ(old.quarantined[0].capcode, ImageCapcodes(PagerImage(kOld, 0))[3]);
  EXPECT_EQ(old.quarantined[0].slot, 4);
}

TEST_P(RegisterSwapTest, ASwapCutOffOrRefusedLeavesTheOldPagerAsItWas) {
  Register reg = Open();
  Fleet(reg);
  const Standing before = StandingOf(reg, kOld);
  for (WriteEnding ending : {WriteEnding::kCutOff, WriteEnding::kRefused}) {
    RegisterOutcome out = SwapWrite(reg, kSpare, OldImageOn(reg, kSpare), ending, ServiceState::kLost);
    ASSERT_TRUE(out.ok()) << RegisterOutcomeText(out);
    EXPECT_FALSE(out.handed_over);
    const Standing after = StandingOf(reg, kOld);
    EXPECT_EQ(after.pager.holder, before.pager.holder);
    EXPECT_EQ(after.pager.capcodes, before.pager.capcodes);
    EXPECT_EQ(after.pager.service, before.pager.service);
    EXPECT_EQ(after.quarantined.size(), before.quarantined.size());
    EXPECT_EQ(after.events, before.events);
  }
  // A swap that began and never told its end (killed) leaves it so too; the
  // next one goes through.
  WriteStart start;
  start.serial_before = start.serial_written = kSpare;
  start.image = OldImageOn(reg, kSpare);
  start.swap_from = kOld;
  WriteTicket killed;
  ASSERT_TRUE(BeginWrite(reg, start, killed).ok());
  EXPECT_EQ(StandingOf(reg, kOld).pager.holder, "Registrar on call");
  RegisterOutcome done = SwapWrite(reg, kSpare, OldImageOn(reg, kSpare), WriteEnding::kVerified);
  ASSERT_TRUE(done.ok()) << RegisterOutcomeText(done);
  EXPECT_EQ(StandingOf(reg, kSpare).pager.holder, "Registrar on call");
}

TEST_P(RegisterSwapTest, ASwapIsRefusedBeforeItStartsWhenItCannotHandOver) {
  Register reg = Open();
  Fleet(reg);
  ASSERT_TRUE(WritePager(reg, "22222222", 1000800).ok());
  ASSERT_TRUE(SetHolder(reg, "22222222", "Night porter", "Estates").ok());
  ASSERT_TRUE(WritePager(reg, "33333333", 1000900).ok());
  ASSERT_TRUE(SetServiceState(reg, "33333333", ServiceState::kBroken, "").ok());
  struct Case {
    const char* what;
    std::string cradle, serial_before, old;
    const char* says;
    bool new_identity = false;
  };
  const Case cases[] = {
      {"unknown old pager", kSpare, kSpare, "12121212", "no pager 12121212 in the register"},
      {"the old pager in the cradle", kOld, kOld, kOld, "pager 87654399 itself is in the cradle"},
      {"a new chip in the cradle", kOld, "unknown", kOld, "no serial of its own to keep", true},
      {"someone's pager", "22222222", "22222222", kOld, "(Night porter, Estates) has a holder"},
      {"a broken pager", "33333333", "33333333", kOld, "is marked broken"},
  };
  const Standing before = StandingOf(reg, kOld);
  for (const Case& c : cases) {
    WriteStart start;
    start.serial_before = c.serial_before;
    start.serial_written = c.cradle;
    start.image = PagerImage(c.cradle, 1200345);
    start.swap_from = c.old;
    start.new_identity = c.new_identity;
    WriteTicket ticket;
    RegisterOutcome out = BeginWrite(reg, start, ticket);
    EXPECT_EQ(out.result, RegisterResult::kSwapRefused) << c.what;
    EXPECT_NE(RegisterOutcomeText(out).find(c.says), std::string::npos) << c.what << ": " << RegisterOutcomeText(out);
    EXPECT_EQ(ticket.event_id, 0) << c.what;  // nothing begun
  }
  EXPECT_EQ(StandingOf(reg, kOld).events, before.events);

  // The faces' look-up before the port: unknown, and known with no image.
  SwapSource source;
  EXPECT_EQ(FindSwapSource(reg, "12121212", source).result, RegisterResult::kUnknownPager);
  EventRecord failed_read{"read", "the two reads disagree", 3, "44444444", "44444444", std::nullopt};
  ASSERT_TRUE(RecordEvent(reg, failed_read).ok());
  RegisterOutcome no_image = FindSwapSource(reg, "44444444", source);
  EXPECT_EQ(no_image.result, RegisterResult::kSwapRefused);
  EXPECT_NE(no_image.reason.find("no verified image of pager 44444444"), std::string::npos) << no_image.reason;
  ASSERT_TRUE(FindSwapSource(reg, kOld, source).ok());
  EXPECT_EQ(ImageCapcodes(source.image)[0], 1200345u);
  EXPECT_EQ(source.holder, "Registrar on call");
}

INSTANTIATE_TEST_SUITE_P(Both, RegisterSwapTest, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
