// The register's side of every pager's own identity, on both databases: a
// serial held by another pager refuses a chip that does not hold it, serials
// handed out from a range across stations, the register that was opened
// being the one written, a new register beside earlier writes, and the
// serials it has seen on two chips.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/default_image.h"
#include "register/database.h"
#include "register/pager_serials.h"
#include "register/queries.h"
#include "register/register.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

// A write that gives `written` to a chip that held `before` ("unknown" for
// none), begun only.
RegisterOutcome Begin(Register& reg, const std::string& before, const std::string& written, WriteTicket& ticket,
                      std::optional<NumberRange> serial_range = {}, bool asserted = false) {
  static uint32_t capcode = 1000000;  // each write its own individual capcode
  WriteStart start;
  start.serial_before = before;
  start.serial_written = written;
  start.image = PagerImage(written.empty() ? "00000000" : written, capcode++);
  start.new_identity = before != written;
  start.identity_asserted = asserted;
  start.serial_range = serial_range;
  start.identity_change = "new chip: serial " + written;
  return BeginWrite(reg, start, ticket);
}

RegisterOutcome Finish(Register& reg, const WriteTicket& ticket, WriteEnding ending, const std::string& after,
                       const Image& before = Image{}) {
  WriteFinish finish;
  finish.ending = ending;
  finish.result = ending == WriteEnding::kVerified ? "ok" : "refused";
  finish.serial_after = after;
  finish.before = before;
  if (ending != WriteEnding::kRefused) finish.written = PagerImage(after, 1000000);
  return FinishWrite(reg, ticket, finish);
}

Image Blank() {
  Image image;
  image.data.fill(0xFF);
  return image;
}

class RegisterIdentity : public RegisterRig {};

TEST_P(RegisterIdentity, ASerialAnotherPagerHoldsIsRefusedToAChipThatDoesNotHoldIt) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "12345678", 1200000).ok());
  WriteTicket ticket;
  RegisterOutcome held = Begin(reg, "unknown", "12345678", ticket);
  ASSERT_EQ(held.result, RegisterResult::kSerialHeld);
  EXPECT_EQ(held.serial_holder.state, "verified");
  EXPECT_EQ(held.serial_holder.station, "bench1");
  EXPECT_NE(RegisterOutcomeText(held).find("serial 12345678 is pager 12345678's in the register (verified"),
            std::string::npos);
  EXPECT_EQ(ticket.event_id, 0) << "nothing begun";
  // The pager itself, and a clone that says the chip is that pager's, go on.
  ASSERT_TRUE(Begin(reg, "12345678", "12345678", ticket).ok());
  ASSERT_TRUE(Finish(reg, ticket, WriteEnding::kRefused, "12345678").ok());
  { const RegisterOutcome o = Begin(reg, "unknown", "12345678", ticket, {}, true); ASSERT_TRUE(o.ok()) << RegisterOutcomeText(o); }
  ASSERT_TRUE(Finish(reg, ticket, WriteEnding::kRefused, "unknown").ok());

  // A serial only a refused write meant to give is held by nobody.
  ASSERT_TRUE(Begin(reg, "unknown", "22222222", ticket).ok());
  ASSERT_TRUE(Finish(reg, ticket, WriteEnding::kRefused, "unknown").ok());
  const RegisterOutcome again = Begin(reg, "unknown", "22222222", ticket);
  EXPECT_TRUE(again.ok()) << RegisterOutcomeText(again);
}

// Lowest free first, on the range's steps, in the write's transaction:
// two stations writing at once get two serials, and a refused write gives
// its serial back.
TEST_P(RegisterIdentity, SerialsAreHandedOutLowestFreeFirstAcrossStations) {
  Register one = Open("line1"), two = Open("line2");
  ASSERT_TRUE(WritePager(one, "50000000", 1200000).ok());
  const NumberRange range{50000000, 50000099, 2};
  WriteTicket a, b, c;
  ASSERT_TRUE(Begin(one, "unknown", "12345678", a, range).ok());
  EXPECT_EQ(a.serial, "50000002");
  { const RegisterOutcome o = Begin(two, "unknown", "12345678", b, range); ASSERT_TRUE(o.ok()) << RegisterOutcomeText(o); }
  EXPECT_EQ(b.serial, "50000004") << "the running write on line1 holds 50000002";
  ASSERT_TRUE(Finish(one, a, WriteEnding::kVerified, "50000002", Blank()).ok());
  ASSERT_TRUE(Finish(two, b, WriteEnding::kRefused, "unknown").ok());
  ASSERT_TRUE(Begin(two, "unknown", "12345678", c, range).ok());
  EXPECT_EQ(c.serial, "50000004") << "given back by the refusal";
  ASSERT_TRUE(Finish(two, c, WriteEnding::kRefused, "unknown").ok());

  WriteTicket full;
  const RegisterOutcome none = Begin(one, "unknown", "12345678", full, NumberRange{50000000, 50000002, 2});
  EXPECT_EQ(none.result, RegisterResult::kNoFreeSerial);
  EXPECT_EQ(RegisterOutcomeText(none).rfind("no free serial in 50000000-50000002/2", 0), 0u)
      << RegisterOutcomeText(none);
}

// A register deleted or replaced while a write had it open took the write
// into a file nobody reads: the write's last transaction now fails.
TEST_P(RegisterIdentity, AFileDeletedOrReplacedUnderAWriteIsNotWritten) {
  if (GetParam() != Backend::kSqlite) GTEST_SKIP() << "a PostgreSQL cluster cannot be swapped under a test";
  namespace fs = std::filesystem;
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    Register reg = Open();
    WriteTicket ticket;
    ASSERT_TRUE(WritePager(reg, "11111111", 1200000, {{1, 1300000, 1300999}}, WriteEnding::kVerified).ok());
    ASSERT_TRUE(Begin(reg, "22222222", "22222222", ticket).ok());
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(location_ + tail);
    if (replaced) {
      Register other = Open();
      ASSERT_TRUE(other.open());
    }
    const RegisterOutcome finished = Finish(reg, ticket, WriteEnding::kVerified, "22222222");
    EXPECT_EQ(finished.result, RegisterResult::kReplaced);
    EXPECT_NE(RegisterOutcomeText(finished).find(replaced ? "another file has taken its place"
                                                          : "the file was deleted"),
              std::string::npos)
        << RegisterOutcomeText(finished);
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(location_ + tail);
  }
}

TEST_P(RegisterIdentity, ANewRegisterBesideEarlierWritesHandsOutNoCapcodeUntilTheyAreRead) {
  {
    Register reg = Open();
    EXPECT_TRUE(reg.created);
    ASSERT_TRUE(NoteEarlierWrites(reg, 3).ok());
  }
  Register reg = Open();
  EXPECT_FALSE(reg.created);
  EXPECT_EQ(reg.earlier_writes, 3);
  WriteTicket ticket;
  const RegisterOutcome refused = WritePager(reg, "11111111", 0, {{1, 1300000, 1300999}}, WriteEnding::kVerified,
                                             &ticket);
  ASSERT_EQ(refused.result, RegisterResult::kEarlierWrites);
  EXPECT_NE(RegisterOutcomeText(refused).find("a new register beside records of 3 earlier writes"),
            std::string::npos);
  WriteTicket serial;
  EXPECT_EQ(Begin(reg, "unknown", "12345678", serial, NumberRange{50000000, 50000009, 1}).result,
            RegisterResult::kEarlierWrites)
      << "nor a serial: those pagers' serials are not known either";
  EXPECT_TRUE(WritePager(reg, "11111111", 1200000).ok()) << "a write without next: is not held";
  ASSERT_TRUE(NoteEarlierWrites(reg, 0).ok());
  EXPECT_TRUE(WritePager(reg, "22222222", 0, {{1, 1300000, 1300999}}).ok());
}

// What the register keeps of the serials seen on two chips, after every
// step: the answer the events give, with nothing left due.
void Kept(Register& reg, std::vector<DuplicateSerial>& dups) {
  ASSERT_TRUE(DuplicateSerials(reg, dups).ok());
  std::vector<DuplicateSerial> told;
  ASSERT_TRUE(DuplicateSerialsFromEvents(reg, told).ok());
  ASSERT_EQ(dups.size(), told.size());
  for (size_t i = 0; i < dups.size(); ++i) {
    EXPECT_EQ(dups[i].serial, told[i].serial);
    EXPECT_EQ(dups[i].evidence, told[i].evidence);
  }
  std::vector<SqlRow> due;
  ASSERT_FALSE(reg.db->run("SELECT serial FROM duplicate_serials_due", {}, &due));
  EXPECT_TRUE(due.empty()) << "every write keeps the serials it names";
}

// What the register can see of one serial on two chips: a serial given
// twice to chips that held none of their own (as before these checks), or
// another image found at another station with no write between.
TEST_P(RegisterIdentity, DuplicatesFindsASerialTheRegisterHasSeenOnTwoChips) {
  Register reg = Open("line1");
  std::vector<DuplicateSerial> dups;
  auto given_to = [&](Register& r, const std::string& serial, const std::string& change, const Image& chip) {
    WriteStart start;
    start.serial_before = "unknown";
    start.serial_written = serial;
    start.image = PagerImage(serial, 1000000 + uint32_t(std::stoul(serial) % 1000));  // each pager its own
    start.identity_change = change;
    WriteTicket ticket;
    ASSERT_TRUE(BeginWrite(r, start, ticket).ok());
    ASSERT_TRUE(Finish(r, ticket, WriteEnding::kVerified, serial, chip).ok());
  };
  given_to(reg, "87654321", "new chip: serial 87654321, taken from the image", Blank());
  Kept(reg, dups);
  EXPECT_TRUE(dups.empty());
  // The chip's own case takes a new chip, cloned: still one pager.
  given_to(reg, "87654321", "clone: pager unknown takes serial 87654321, taken from the image", Blank());
  Kept(reg, dups);
  EXPECT_TRUE(dups.empty());
  given_to(reg, "87654321", "", Blank());
  Kept(reg, dups);
  ASSERT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups[0].serial, "87654321");
  ASSERT_EQ(dups[0].evidence.size(), 2u);
  EXPECT_NE(dups[0].evidence[1].find("at line1: given to a chip that held no serial"), std::string::npos)
      << dups[0].evidence[1];

  // Pager 11111111 verified on line1, then read on line2 holding another
  // image, with no write between.
  ASSERT_TRUE(WritePager(reg, "11111111", 1200000).ok());
  Register two = Open("line2");
  EventRecord read;
  read.command = "read";
  read.result = "ok";
  read.serial_before = read.serial_after = "11111111";
  read.image = PagerImage("11111111", 1234567);
  ASSERT_TRUE(RecordEvent(two, read).ok());
  Kept(reg, dups);
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(dups[0].serial, "11111111");
  EXPECT_NE(dups[0].evidence[0].find("at line2: it held another image than the one left"), std::string::npos)
      << dups[0].evidence[0];

  // A chip whose own bytes spelt 87654321, though its write named no serial
  // before, given another: 87654321 is on one chip fewer.
  given_to(reg, "33333333", "new chip: serial 33333333", PagerImage("87654321", 1000000));
  Kept(reg, dups);
  ASSERT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups[0].serial, "11111111");

  // A kept answer that is not the events' is what check says; a serial due
  // again is worked out from its events by every reader.
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_EQ(problems, std::vector<std::string>{});
  ASSERT_FALSE(reg.db->run("DELETE FROM duplicate_serials WHERE serial = '11111111'"));
  ASSERT_FALSE(reg.db->run("INSERT INTO duplicate_serials (serial, line, at, station, held) VALUES "
                           "('44444444', 0, 0, 'line1', '')"));
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "serial 11111111: what is kept of the chips it was seen on disagrees with its events",
                          "serial 44444444: what is kept of the chips it was seen on disagrees with its events"}));
  ASSERT_TRUE(DuplicateSerials(reg, dups).ok());
  EXPECT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups[0].serial, "44444444");
  ASSERT_FALSE(reg.db->run("INSERT INTO duplicate_serials_due (serial) VALUES ('11111111'), ('44444444')"));
  ASSERT_TRUE(DuplicateSerials(reg, dups).ok());
  ASSERT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups[0].serial, "11111111");
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  EXPECT_EQ(problems, std::vector<std::string>{});
  ASSERT_TRUE(WritePager(reg, "55555555", 1300000).ok());
  Kept(reg, dups);
  EXPECT_EQ(dups.size(), 1u) << "the next write keeps them again";
}

// Check works out again only the serials whose events could show two
// chips: each way a serial comes to two chips must be among them, so its
// kept lines gone are reported.
TEST_P(RegisterIdentity, CheckReportsEachWayToTwoChipsMissingFromWhatIsKept) {
  Register reg = Open("line1");
  auto given_to = [&](const std::string& before, const std::string& serial) {
    WriteStart start;
    start.serial_before = before;
    start.serial_written = serial;
    start.image = PagerImage(serial, 1000000 + uint32_t(std::stoul(serial) % 1000));
    WriteTicket ticket;
    ASSERT_TRUE(BeginWrite(reg, start, ticket).ok());
    ASSERT_TRUE(Finish(reg, ticket, WriteEnding::kVerified, serial, Blank()).ok());
  };
  // Named before as itself, each time on a blank chip: only the chips' own
  // bytes tell.
  given_to("22222222", "22222222");
  given_to("22222222", "22222222");
  // Named unknown before.
  given_to("unknown", "33333333");
  given_to("unknown", "33333333");
  // Verified at one station, another image read at another.
  ASSERT_TRUE(WritePager(reg, "44444444", 1200000).ok());
  Register two = Open("line2");
  EventRecord read;
  read.command = "read";
  read.result = "ok";
  read.serial_before = read.serial_after = "44444444";
  read.image = PagerImage("44444444", 1234567);
  ASSERT_TRUE(RecordEvent(two, read).ok());
  std::vector<DuplicateSerial> dups;
  Kept(reg, dups);
  ASSERT_EQ(dups.size(), 3u);
  ASSERT_FALSE(reg.db->run("DELETE FROM duplicate_serials"));
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckRegister(reg, problems).ok());
  std::vector<std::string> expected;
  for (const char* serial : {"22222222", "33333333", "44444444"})
    expected.push_back(std::string("serial ") + serial +
                       ": what is kept of the chips it was seen on disagrees with its events");
  EXPECT_EQ(problems, expected);
}

INSTANTIATE_TEST_SUITE_P(Both, RegisterIdentity, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace t726
