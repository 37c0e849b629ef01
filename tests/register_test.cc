// The register on real databases: an SQLite file and the test run's own
// PostgreSQL server, the same cases on both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "image/settings_rows.h"
#include "register/capcode_ranges.h"
#include "register/database.h"
#include "register/pager_search.h"
#include "register/queries.h"
#include "register/register_rows.h"
#include "register/schema.h"
#include "tests/register_rig.h"
#include "tests/register_v2_fixture.h"

namespace t726 {
namespace {

// Gives the first column of the first row as text, so counts are compared as strings such as "2".
// No row and a NULL both come back as "", which can't pass for a count of "0". An SQL error is
// recorded as a failure, but the test goes on.
std::string One(Register& reg, const std::string& sql) {
  std::vector<SqlRow> rows;
  SqlError e = reg.db->run(sql, {}, &rows);
  EXPECT_FALSE(e) << e.text;
  return rows.empty() || !rows[0][0] ? "" : *rows[0][0];
}

using RegisterTest = RegisterRig;

TEST_P(RegisterTest, AVerifiedWriteHoldsItsCapcodesAndStoresEachImageOnce) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "12345678", 1200345).ok());
  // The same serial and capcode again: the pager's own capcode is no conflict to it, and the
  // repeat adds an event but no new image content.
  ASSERT_TRUE(WritePager(reg, "12345678", 1200345).ok());
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "12345678", p).ok());
  EXPECT_EQ(p.state, PagerState::kVerified);
  EXPECT_EQ(p.capcodes[0], 1200345u);
  EXPECT_EQ(p.station, "bench1");
  EXPECT_FALSE(p.frequency.empty());
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM events"), "2");
  // The before and written images of both writes: two contents.
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM images"), "2");
  // What a write reserves is let go once it ends verified; the capcode is then held through the
  // capcodes table instead.
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM reservations"), "0");
}

TEST_P(RegisterTest, ARangeHandsOutTheLowestCapcodeNobodyHoldsOrHasReserved) {
  Register reg = Open();
  // A range names its slot first, then its first and last capcode, both included. Slots count from
  // 1, while a ticket's capcodes count from 0, so slot 1 is read as capcodes[0].
  const std::vector<CapcodeRange> range = {{1, 1000, 1009}};
  ASSERT_TRUE(WritePager(reg, "00000001", 1000).ok());  // holds 1000 outright
  WriteTicket t;
  ASSERT_TRUE(WritePager(reg, "00000002", 0, range, WriteEnding::kVerified, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1001u);
  // Cut off: 1002 stays reserved for pager 3, given to nobody else...
  ASSERT_TRUE(WritePager(reg, "00000003", 0, range, WriteEnding::kCutOff, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1002u);
  ASSERT_TRUE(WritePager(reg, "00000004", 0, range, WriteEnding::kVerified, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1003u);
  // ...and refused before EWEN: 1004 goes back.
  ASSERT_TRUE(WritePager(reg, "00000005", 0, range, WriteEnding::kRefused, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1004u);
  ASSERT_TRUE(WritePager(reg, "00000006", 0, range, WriteEnding::kVerified, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1004u);
  // Pager 3 again: its own reservation is its to take.
  ASSERT_TRUE(WritePager(reg, "00000003", 0, range, WriteEnding::kVerified, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1002u);
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM reservations"), "0");
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "00000005", p).ok());
  // The refused write gave its capcode back, yet the pager itself stays on record, as seen and not
  // as verified.
  EXPECT_EQ(p.state, PagerState::kSeen);

  // All five capcodes are held by now: 1000 by pager 1, 1001 by pager 2, 1002 by pager 3, 1003 by
  // pager 4 and 1004 by pager 6. Pager 7 has none of its own to fall back on.
  RegisterOutcome full = WritePager(reg, "00000007", 0, {{1, 1000, 1004}});
  EXPECT_EQ(full.result, RegisterResult::kNoFreeCapcode);
  // rfind with position 0 can match at the start alone, so this checks that the text begins with
  // the phrase and leaves what follows it open.
  EXPECT_EQ(RegisterOutcomeText(full).rfind("no free capcode in 1000-1004", 0), 0u) << RegisterOutcomeText(full);
}

TEST_P(RegisterTest, ASteppedRangeHandsOutItsStepsOnlyAndSkipsThoseTaken) {
  Register reg = Open();
  // The fourth number is the step: 1000, 1008, 1016, 1024, 1032 and 1040 are the six capcodes this
  // range can give.
  const std::vector<CapcodeRange> range = {{1, 1000, 1040, 8}};
  ASSERT_TRUE(WritePager(reg, "00000001", 1008).ok());  // on a step: taken
  ASSERT_TRUE(WritePager(reg, "00000002", 1001).ok());  // between steps: no matter
  std::vector<uint32_t> got;
  for (const char* serial : {"00000003", "00000004", "00000005", "00000006", "00000007"}) {
    WriteTicket t;
    ASSERT_TRUE(WritePager(reg, serial, 0, range, WriteEnding::kVerified, &t).ok()) << serial;
    got.push_back(t.capcodes[0]);
  }
  // Six steps less the taken 1008 leave five, one for each of the five serials. 1001 is held as
  // well, but it isn't a step and so shifts nothing.
  EXPECT_EQ(got, (std::vector<uint32_t>{1000, 1016, 1024, 1032, 1040}));
  const RegisterOutcome full = WritePager(reg, "00000008", 0, range);
  EXPECT_EQ(full.result, RegisterResult::kNoFreeCapcode);
  EXPECT_NE(RegisterOutcomeText(full).find("1000-1040/8"), std::string::npos) << RegisterOutcomeText(full);
  std::vector<uint32_t> free;
  // The steps from 1000 to 1040 are all taken by now, so the first free one is 1040 + 8 = 1048.
  // The 3 limits how many are listed, as the range itself runs on to 1096.
  ASSERT_TRUE(ListFree(reg, {1000, 1100, 8}, 3, free).ok());
  EXPECT_EQ(free, (std::vector<uint32_t>{1048, 1056, 1064}));
}

// The hand-out starts where the range's mark says every capcode below is
// taken; one let go below it is found again, and a long taken start costs
// one walk.
TEST_P(RegisterTest, TheLowestFreeCapcodeIsHandedOutPastALongTakenStartAndAgainOnceLetGo) {
  Register reg = Open();
  // The first 4,096 capcodes of the range held, as many pagers would.
  {
    // The rows go straight into the table, in one transaction, instead of through 4,096 writes.
    // The braces end the transaction before the first WritePager on the same register.
    WriteTransaction tx(reg);
    ASSERT_FALSE(tx.error());
    // Serials run from 71000000 to 71004095, and serial 71000000 + n holds capcode 1,000,000 + n.
    // That is how the test knows below whose capcode it sets free.
    for (int n = 0; n < 4096; ++n)
      ASSERT_FALSE(reg.db->run("INSERT INTO capcodes (serial, slot, capcode) VALUES (?, 1, ?)",
                               {"7" + std::to_string(1000000 + n), int64_t(1'000'000 + n)}));
    ASSERT_FALSE(tx.commit());
  }
  const std::vector<CapcodeRange> range = {{1, 1'000'000, 1'099'999}};
  WriteTicket t;
  ASSERT_TRUE(WritePager(reg, "00000001", 0, range, WriteEnding::kVerified, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1'004'096u) << "the 4,097th";
  ASSERT_TRUE(WritePager(reg, "00000002", 0, range, WriteEnding::kVerified, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1'004'097u);
  // A pager below the mark given another capcode lets its own go: the next
  // write of the range takes it, and the pager's own next: keeps its own.
  ASSERT_TRUE(WritePager(reg, "71000100", 1'200'000).ok());
  ASSERT_TRUE(WritePager(reg, "00000003", 0, range, WriteEnding::kVerified, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1'000'100u);
  // Pager 1 asks again with the gap at 1,000,100 filled. Everything below 1,004,096 is held by
  // others, so the lowest capcode it may have is the one it already holds.
  ASSERT_TRUE(WritePager(reg, "00000001", 0, range, WriteEnding::kVerified, &t).ok());
  EXPECT_EQ(t.capcodes[0], 1'004'096u) << "its own";
  std::vector<uint32_t> free;
  ASSERT_TRUE(ListFree(reg, {1'000'000, 1'099'999}, 2, free).ok());
  // No pager is asking here, so 1,004,096 and 1,004,097 count as taken and the list starts after
  // them.
  EXPECT_EQ(free, (std::vector<uint32_t>{1'004'098, 1'004'099}));
}

// What is kept of the capcodes taken (per capcode, and per block of 4,096
// for the hand-out and the counts, the individual slots' holders, each
// station's writes) follows every table that takes them; the lowest free
// and the count agree with every row of those tables, and check says
// where what is kept is not what the tables hold.
TEST_P(RegisterTest, WhatIsKeptOfTheTakenCapcodesAgreesWithEveryTableThatTakesThem) {
  Register reg = Open();
  {
    WriteTransaction tx(reg);
    ASSERT_FALSE(tx.error());
    // Both statements run over the numbers 4000 to 20000, giving 16,001 pagers in which serial
    // 81000000 + c holds capcode c. With blocks of 4,096 the run fills blocks 1, 2 and 3 whole and
    // covers blocks 0 and 4 in part, so full blocks and partly taken ones are both met.
    for (const char* sql :
         {"INSERT INTO pagers (serial, first_seen, last_seen, station) SELECT '8' || CAST(1000000 + c AS TEXT), 0, 0, "
          "'bench1' FROM n",
          "INSERT INTO capcodes (serial, slot, capcode) SELECT '8' || CAST(1000000 + c AS TEXT), 1, c FROM n"})
      ASSERT_FALSE(reg.db->run(std::string("WITH RECURSIVE n(c) AS (SELECT 4000 UNION ALL SELECT c + 1 FROM n WHERE "
                                           "c < 20000) ") + sql));
    ASSERT_FALSE(tx.commit());
  }
  // The lowest free capcodes and how many are free, from every row.
  auto oracle = [&](const NumberRange& range, const std::string& own, std::vector<uint32_t>& lowest, int64_t& free) {
    std::vector<SqlRow> rows;
    ASSERT_FALSE(reg.db->run("SELECT capcode, serial FROM capcodes UNION ALL SELECT capcode, serial FROM reservations "
                             "UNION ALL SELECT capcode, serial FROM quarantined_capcodes UNION ALL SELECT capcode, "
                             "serial FROM capcode_plan",
                             {}, &rows));
    // Sets, because one capcode may stand in several rows and must count once. The pager's own
    // rows go into taken but not into by_others.
    std::set<int64_t> taken, by_others;
    for (const SqlRow& r : rows) {
      taken.insert(std::stoll(r[0].value_or("0")));
      if (r[1].value_or("") != own) by_others.insert(std::stoll(r[0].value_or("0")));
    }
    lowest.clear();
    free = 0;
    // The two results differ on the asking pager's own capcodes: they aren't counted as free, but
    // they may be among the lowest three it could be given.
    for (int64_t c = range.first; c <= range.last; c += range.step) {
      if (!taken.count(c)) ++free;
      if (!by_others.count(c) && lowest.size() < 3) lowest.push_back(uint32_t(c));
    }
  };
  struct Case {
    const char* what;
    const char* sql;  // what changes before the question
    NumberRange range;
    std::string own;  // the pager asking, whose own capcodes are free to it
  } cases[] = {
      {"a taken run over whole blocks", "", {4000, 30000, 1}, ""},
      {"a range from inside the run", "", {8192, 30000, 1}, ""},
      {"one let go inside a whole block", "DELETE FROM capcodes WHERE capcode = 9000", {4000, 30000, 1}, ""},
      {"the plan gives it again", "INSERT INTO capcode_plan (line, serial, slot, capcode) VALUES (1, '', 1, 9000)",
       {4000, 30000, 1}, ""},
      {"a lost pager keeps the first past the run",
       "UPDATE pagers SET service_state = 'lost' WHERE serial = '81020000'; INSERT INTO quarantined_capcodes "
       "(capcode, slot, serial, pager_state, since, station) VALUES (20001, 2, '81020000', 'lost', 0, 'bench1')",
       {4000, 30000, 1}, ""},
      {"a stepped range", "", {4001, 30000, 7}, ""},
      {"the pager's own inside a whole block", "", {4000, 30000, 1}, "81012000"},
      {"a capcode moved out of the run", "UPDATE capcodes SET capcode = 25000 WHERE capcode = 12345", {4000, 30000, 1},
       ""},
  };
  // The cases share one register and their changes add up: the row deleted for capcode 9000 is
  // still gone in the later cases. Their order therefore matters, and a case with empty sql asks a
  // new question of the state the earlier ones left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.sql) {
      WriteTransaction tx(reg);
      ASSERT_FALSE(tx.error());
      ASSERT_FALSE(reg.db->run(c.sql));
      ASSERT_FALSE(tx.commit());
    }
    std::vector<uint32_t> lowest, got;
    int64_t free = 0, counted = 0;
    oracle(c.range, c.own, lowest, free);
    // The limit of 3 has to match the three the oracle collects. Serial 81012000, used in one
    // case, holds 12000, which lies inside block 2 (8192 to 12287).
    ASSERT_FALSE(FreeCapcodes(*reg.db, c.range, c.own.empty() ? std::vector<std::string>{}
                                                               : std::vector<std::string>{c.own},
                              {}, 3, got));
    EXPECT_EQ(got, lowest);
    // The count takes no asking pager, which is why the oracle counts that pager's own capcodes as
    // taken.
    ASSERT_TRUE(CountFree(reg, c.range, counted).ok());
    EXPECT_EQ(counted, free);
  }

  // Slot 6 made individual: a capcode6 equal to another pager's capcode1 is
  // held twice; slot 1 alone again, it is not.
  ASSERT_TRUE(WritePager(reg, "77777777", 1'500'000).ok());
  {
    WriteTransaction tx(reg);
    ASSERT_FALSE(tx.error());
    // Set by hand in the table, past the checks a write makes. 5000 is already the capcode1 of
    // serial 81005000, so the two rows clash once slot 6 is individual.
    ASSERT_FALSE(reg.db->run("UPDATE capcodes SET capcode = 5000 WHERE serial = '77777777' AND slot = 6"));
    ASSERT_FALSE(tx.commit());
  }
  // The order matters: the second round takes slot 6 out again, and the tampering below relies on
  // slot 1 alone being individual when it expects one holder of capcode 5000.
  for (const std::vector<int>& slots : {std::vector<int>{1, 6}, std::vector<int>{1}}) {
    ASSERT_TRUE(SetIndividualSlots(reg, slots).ok());
    // Asked through a newly opened register, so the answer rests on what the database stores and
    // not on what reg has in memory.
    Register again = Open();
    std::vector<DuplicateCapcode> dups;
    ASSERT_TRUE(DuplicateCapcodes(again, dups).ok());
    ASSERT_EQ(dups.size(), slots.size() == 2 ? 1u : 0u);
    if (!dups.empty()) {
      EXPECT_EQ(dups[0].capcode, 5000u);
    }
  }

  std::vector<std::string> problems;
  // Nothing may be reported before the tampering starts; otherwise the messages below could come
  // from the changes made above.
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_EQ(problems, std::vector<std::string>{});
  // Each entry puts one kept number wrong, names the whole message expected, and sets the number
  // back. Block 2 is full, so one less reads 4095 against 4096; the station has one verified write
  // here, that of 77777777, so one more reads 2 against 1.
  struct Tamper {
    const char* sql;
    const char* undo;
    const char* says;
  } tampers[] = {
      {"UPDATE capcode_blocks SET taken = taken - 1 WHERE block = 2",
       "UPDATE capcode_blocks SET taken = taken + 1 WHERE block = 2", "capcodes 8192-12287: kept as 4095 taken, 4096 are"},
      {"UPDATE taken_capcodes SET takers = 2 WHERE capcode = 5001",
       "UPDATE taken_capcodes SET takers = 1 WHERE capcode = 5001",
       "capcode 5001: kept as taken by 2 rows, the tables that take capcodes hold it in 1"},
      {"UPDATE individual_holders SET holders = 3 WHERE capcode = 5000",
       "UPDATE individual_holders SET holders = 1 WHERE capcode = 5000",
       "capcode 5000: kept as held by 3 rows of the individual slots, the pagers' capcodes have 1"},
      {"UPDATE station_writes SET writes = writes + 1", "UPDATE station_writes SET writes = writes - 1",
       "station bench1: kept as 2 writes that ended verified, its events have 1"},
  };
  for (const Tamper& t : tampers) {
    SCOPED_TRACE(t.sql);
    ASSERT_FALSE(reg.db->run(t.sql));
    ASSERT_TRUE(CheckRegister(reg, problems).ok());
    EXPECT_NE(std::find(problems.begin(), problems.end(), t.says), problems.end()) << testing::PrintToString(problems);
    // Undone before the next entry, so that each is looked for with one number wrong at a time.
    // The check after the loop shows that the undoing was complete.
    ASSERT_FALSE(reg.db->run(t.undo));
  }
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST_P(RegisterTest, AnIndividualCapcodeAnotherPagerHoldsIsRefusedUnlessReassigned) {
  Register reg = Open();
  // A fixed clock lets the time reported with the conflict be compared exactly. It is set on this
  // register alone: the other station can only know the time from the database.
  reg.wall_time = [] { return std::time_t(1798797600); };
  ASSERT_TRUE(WritePager(reg, "11111111", 1200345).ok());
  Register other = Open("bench2");
  RegisterOutcome out = WritePager(other, "22222222", 1200345);
  ASSERT_EQ(out.result, RegisterResult::kCapcodeHeld);
  EXPECT_EQ(out.conflict.serial, "11111111");
  EXPECT_EQ(out.conflict.station, "bench1");
  EXPECT_EQ(out.conflict.written_at, std::time_t(1798797600));
  const std::string text = RegisterOutcomeText(out);
  // The text is checked on both sides of the written time, not through it; the exact time was
  // compared above as a number.
  EXPECT_NE(text.find("capcode1 1200345 is held by pager 11111111, written "), std::string::npos) << text;
  EXPECT_NE(text.find(" at bench1"), std::string::npos) << text;
  PagerRecord p;
  // A write refused for a held capcode leaves no trace of the new pager, not even as seen.
  EXPECT_EQ(FindPager(other, "22222222", p).result, RegisterResult::kUnknownPager);

  // A group slot may share it.
  WriteStart group;
  // Built by hand and taken through BeginWrite and FinishWrite, because this image needs its
  // capcode4 set.
  group.serial_before = group.serial_written = "33333333";
  group.image = PagerImage("33333333", 7);
  StoreAddress(group.image.data, SettingNamed("capcode4").slot, 1200345);
  WriteTicket t;
  ASSERT_TRUE(BeginWrite(other, group, t).ok());
  WriteFinish finish;
  finish.written = group.image;
  ASSERT_TRUE(FinishWrite(other, t, finish).ok());

  // The final true is the reassignment: the same write that was refused above now goes through,
  // and the earlier holder's record says what it lost and to whom.
  ASSERT_TRUE(WritePager(other, "22222222", 1200345, {}, WriteEnding::kVerified, nullptr, true).ok());
  ASSERT_TRUE(FindPager(other, "11111111", p).ok());
  ASSERT_EQ(p.lost.size(), 1u);
  EXPECT_EQ(p.lost[0].capcode, 1200345u);
  EXPECT_EQ(p.lost[0].taken_by, "22222222");
  // Counted for slot 1 only, since pager 33333333 still has the same capcode in its group slot 4.
  EXPECT_EQ(One(other, "SELECT COUNT(*) FROM capcodes WHERE capcode = 1200345 AND slot = 1"), "1");
}

// Two slots of one write on one range get two capcodes, and neither the
// capcode another slot of the image holds as it stands.
TEST_P(RegisterTest, TwoSlotsFromOneRangeGetTwoCapcodesAndSkipTheImagesOwn) {
  Register reg = Open();
  WriteStart start;
  start.serial_before = start.serial_written = "12121212";
  start.image = PagerImage("12121212", 7000);
  StoreAddress(start.image.data, SettingNamed("capcode5").slot, 1000);  // the range's first, the image's own
  // Slots 1 and 4 draw on the same capcodes. 1000 is skipped because the image has it in slot 5,
  // so slot 1 gets 1001 and slot 4, seeing that one gone too, gets 1002.
  start.ranges = {{1, 1000, 1010}, {4, 1000, 1010}};
  WriteTicket t;
  ASSERT_TRUE(BeginWrite(reg, start, t).ok());
  EXPECT_EQ(t.capcodes[0], 1001u);
  EXPECT_EQ(t.capcodes[3], 1002u);
  EXPECT_EQ(t.capcodes[4], 1000u);
  // Only the two capcodes handed out are reserved. The write is left unfinished so that they can
  // still be counted.
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM reservations"), "2");
}

// --reassign: the capcode has one holder, the write's pager, and no
// reservation outlives the write, cut off first or not.
TEST_P(RegisterTest, ReassignLeavesOneHolderAndNoStaleReservationAlsoWhenCutOff) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "31000001", 1200345).ok());
  ASSERT_TRUE(WritePager(reg, "31000002", 1200345, {}, WriteEnding::kCutOff, nullptr, true).ok());
  std::vector<CapcodeHolder> holders;
  ASSERT_TRUE(WhoHolds(reg, 1200345, holders).ok());
  std::vector<std::string> held;
  // Entries for pagers that lost the capcode are left out, so what remains is who has a claim on
  // it now.
  for (const CapcodeHolder& h : holders)
    if (h.how != CapcodeHolder::kLost) held.push_back(h.serial + " " + HolderHowText(h.how));
  EXPECT_EQ(held, (std::vector<std::string>{"31000002 reserved"})) << "cut off: kept for the pager that took it";
  ASSERT_TRUE(WritePager(reg, "31000002", 1200345, {}, WriteEnding::kVerified, nullptr, true).ok());
  ASSERT_TRUE(WhoHolds(reg, 1200345, holders).ok());
  held.clear();
  for (const CapcodeHolder& h : holders)
    if (h.how != CapcodeHolder::kLost) held.push_back(h.serial + " " + HolderHowText(h.how));
  EXPECT_EQ(held, (std::vector<std::string>{"31000002 holds"}));
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM reservations"), "0");
  // Counted over all slots and serials, so a row left behind under 31000001 would show as 2.
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM capcodes WHERE capcode = 1200345"), "1");
}

// A clone verified under its new serial: the serial the pager had holds
// nothing any more.
TEST_P(RegisterTest, AVerifiedWriteThatChangesTheSerialLeavesTheOldSerialHoldingNothing) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "41000001", 1300000).ok());
  WriteStart start;
  start.serial_before = "41000001";
  start.serial_written = "41000002";
  start.image = PagerImage("41000002", 1300001);
  WriteTicket t;
  ASSERT_TRUE(BeginWrite(reg, start, t).ok());
  WriteFinish finish;
  // The serial the chip answers with after the write, here the new one; serial_before and
  // serial_written were only what could be expected at the start.
  finish.serial_after = "41000002";
  finish.written = start.image;
  ASSERT_TRUE(FinishWrite(reg, t, finish).ok());
  PagerRecord old_serial, new_serial;
  ASSERT_TRUE(FindPager(reg, "41000001", old_serial).ok());
  // The old serial's record stays and can still be found, but without capcodes.
  EXPECT_FALSE(old_serial.has_capcodes);
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM capcodes WHERE serial = '41000001'"), "0");
  ASSERT_TRUE(FindPager(reg, "41000002", new_serial).ok());
  EXPECT_EQ(new_serial.capcodes[0], 1300001u);
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM reservations"), "0");
}

// individual=1,6: capcode6 is as unique as capcode1.
TEST_P(RegisterTest, ACapcode6AnotherPagerHoldsIsRefusedWhenSlot6IsIndividual) {
  Register reg = Open();
  ASSERT_TRUE(SetIndividualSlots(reg, {1, 6}).ok());
  // Opened again after the change, so the writes below run on a register that started with slot 6
  // individual.
  reg = Open();
  // capcode6 is the same in every image made here while capcode1 is the caller's, so a conflict
  // between two of them can come from slot 6 alone.
  auto with_capcode6 = [](const std::string& serial, uint32_t capcode1) {
    WriteStart start;
    start.serial_before = start.serial_written = serial;
    start.image = PagerImage(serial, capcode1);
    StoreAddress(start.image.data, SettingNamed("capcode6").slot, 1400000);
    return start;
  };
  WriteTicket t;
  ASSERT_TRUE(BeginWrite(reg, with_capcode6("51000001", 1400001), t).ok());
  WriteFinish finish;
  finish.written = with_capcode6("51000001", 1400001).image;
  ASSERT_TRUE(FinishWrite(reg, t, finish).ok());
  const RegisterOutcome out = BeginWrite(reg, with_capcode6("51000002", 1400002), t);
  ASSERT_EQ(out.result, RegisterResult::kCapcodeHeld);
  EXPECT_EQ(out.conflict.slot, 6);
  EXPECT_EQ(out.conflict.serial, "51000001");
}

TEST_P(RegisterTest, AWriteThatNeverToldItsEndLeavesThePagerBeingWrittenUntilTheNextVerifiedOne) {
  Register reg = Open();
  WriteStart start;
  start.serial_before = "12345678";
  start.serial_written = "87654321";  // a clone: the pager may answer with either
  start.image = PagerImage("87654321", 5000);
  WriteTicket t;
  ASSERT_TRUE(BeginWrite(reg, start, t).ok());
  reg = Open();  // the program was killed: no FinishWrite
  // Both serials are marked, since nobody can tell whether the chip was rewritten before the
  // program died.
  for (const char* serial : {"12345678", "87654321"}) {
    PagerRecord p;
    ASSERT_TRUE(FindPager(reg, serial, p).ok());
    EXPECT_EQ(p.state, PagerState::kBeingWritten) << serial;
  }
  // Its capcode stays reserved meanwhile.
  EXPECT_EQ(WritePager(reg, "55555555", 5000).result, RegisterResult::kCapcodeHeld);
  // The pager the reservation was made for may take it. Its verified write also closes the event
  // the killed program left running, as the last check shows.
  ASSERT_TRUE(WritePager(reg, "87654321", 5000).ok());
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "87654321", p).ok());
  EXPECT_EQ(p.state, PagerState::kVerified);
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM events WHERE write_state = 'running'"), "0");
}

TEST_P(RegisterTest, EightProcessesReservingFromOneRangeAtOnceGetDistinctCapcodes) {
  Register reg = Open();  // made before the race, as the first write would
  // Closed before the fork: a database connection must not be carried into child processes, so
  // each child opens its own.
  reg = Register();
  constexpr int kProcesses = 8;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const RegisterOptions options = Options();
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    // A child reports by exit code and never by a test assertion, whose result would stay in its
    // own process. It leaves through _exit, which skips the destructors and exit handlers copied
    // from the parent. Codes 2, 3 and 4 tell whether the opening, the write or the pipe failed.
    if (pid == 0) {
      close(fds[0]);
      alarm(60);  // nothing hangs the run
      RegisterOptions o = options;
      o.station = "bench" + std::to_string(i);
      // Eight writers queue for one database, so each may wait up to 30 seconds, well inside the
      // 60 after which the alarm ends it.
      o.busy_wait_ms = 30000;
      Register mine;
      if (!OpenRegister(o, mine).ok()) _exit(2);
      std::string serial = "9000000" + std::to_string(i);
      WriteTicket t;
      if (!WritePager(mine, serial, 0, {{1, 300000, 300099}}, WriteEnding::kVerified, &t).ok()) _exit(3);
      const uint32_t got = t.capcodes[0];
      if (write(fds[1], &got, sizeof got) != sizeof got) _exit(4);
      _exit(0);
    }
    children.push_back(pid);
  }
  // The parent must close its own write end, or the read loop below would never see the end of the
  // pipe and would wait for ever.
  close(fds[1]);
  std::set<uint32_t> got;
  uint32_t c;
  while (read(fds[0], &c, sizeof c) == sizeof c) got.insert(c);
  close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  // A capcode given twice would make the set smaller than eight. Eight distinct values from 300000
  // to 300007 also leave no gap, so none was skipped under contention.
  EXPECT_EQ(got.size(), size_t(kProcesses));
  EXPECT_EQ(*got.begin(), 300000u);
  EXPECT_EQ(*got.rbegin(), 300007u);
}

TEST_P(RegisterTest, AnOlderSchemaIsMigratedForwardAndANewerOneRefused) {
  // Version 1 is version 2 without the capcodes --reassign took.
  PutVersionTwoRegister(GetParam(), location_);
  // An ASSERT inside the helper returns only from the helper, so the test has to stop itself here.
  if (HasFatalFailure()) return;
  {
    SqlError e;
    // A plain connection, as opening through the register would already migrate the schema. It
    // closes at the end of the braces, before Open does just that.
    std::unique_ptr<Database> db =
        GetParam() == Backend::kSqlite ? OpenSqlite(location_, false, true, e) : OpenPostgres(location_, e);
    ASSERT_TRUE(db) << e.text;
    ASSERT_FALSE(db->run("DROP TABLE lost_capcodes"));
    ASSERT_FALSE(db->run("UPDATE register_meta SET value = '1' WHERE name = 'schema_version'"));
  }
  Register reg = Open();
  EXPECT_EQ(One(reg, "SELECT value FROM register_meta WHERE name = 'schema_version'"), std::to_string(kSchemaVersion));
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM lost_capcodes"), "0");
  // The pagers of the old register must come through the migration, not just its tables.
  EXPECT_EQ(One(reg, "SELECT COUNT(*) FROM pagers"), "5");
  ASSERT_FALSE(reg.db->run("UPDATE register_meta SET value = '99' WHERE name = 'schema_version'"));
  Register again;
  RegisterOutcome out = OpenRegister(Options(), again);
  EXPECT_EQ(out.result, RegisterResult::kNewerSchema);
  EXPECT_NE(RegisterOutcomeText(out).find("version 99, newer than this program's " + std::to_string(kSchemaVersion)),
            std::string::npos)
      << RegisterOutcomeText(out);
  EXPECT_FALSE(again.open());
}

TEST_P(RegisterTest, ARegisterBusyWithAnotherStationsTransactionIsWaitedForThenRefused) {
  Register holder = Open("bench2");
  // A write transaction left open on a second connection is what keeps the register busy; it lasts
  // until the rollback below.
  ASSERT_FALSE(holder.db->begin_write(1000, {}));
  Register reg = Open();
  reg.busy_wait_ms = 1500;
  std::vector<int> told;
  // Called with the milliseconds waited so far and the limit, which must be the 1500 set above.
  reg.busy_progress = [&told](int waited, int limit) {
    told.push_back(waited);
    EXPECT_EQ(limit, 1500);
  };
  RegisterOutcome out = WritePager(reg, "12345678", 77);
  EXPECT_EQ(out.result, RegisterResult::kBusy);
  EXPECT_NE(RegisterOutcomeText(out).find("busy"), std::string::npos);
  // About once a second: 1.5 s of waiting is told once, not at every try.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_GE(told[0], 1000);
  holder.db->rollback();
  // The identical write succeeds once the other station lets go, so the refusal left nothing
  // behind that blocks it.
  EXPECT_TRUE(WritePager(reg, "12345678", 77).ok());
}

TEST_P(RegisterTest, TheCommandLineToolsReadWhatWasStored) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "12345678", 1200345).ok());
  std::string command;
  if (GetParam() == Backend::kSqlite) {
    if (std::system("command -v sqlite3 >/dev/null") != 0) GTEST_SKIP() << "no sqlite3 command-line tool";
    command = "timeout 30 sqlite3 " + location_ + " \"SELECT p.serial || ' ' || p.state || ' ' || c.capcode FROM pagers p JOIN capcodes c ON c.serial = p.serial AND c.slot = 1\"";
  } else {
    // -X ignores the user's psql settings, -A and -t drop alignment and headings. The output is
    // then the bare row, as sqlite3 prints it, and one expected line serves both.
    command = "timeout 30 " + server_->bin() + "/psql -X -At -d '" + location_ +
              "' -c \"SELECT p.serial || ' ' || p.state || ' ' || c.capcode FROM pagers p JOIN capcodes c ON c.serial = p.serial AND c.slot = 1\"";
  }
  FILE* f = popen(command.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  pclose(f);
  // fgets keeps the line end, hence the newline in the expected text.
  EXPECT_STREQ(line, "12345678 verified 1200345\n");
}

// Runs every case above once on each database; GetParam tells a test which one it is on.
INSTANTIATE_TEST_SUITE_P(Both, RegisterTest, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
