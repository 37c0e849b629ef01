// F1 and F2 with the fleet register: F1 hands out next: capcodes and is
// refused, on the message row, a capcode another pager holds; F2 records.
#include <gtest/gtest.h>

#include "commands/exit_status.h"
#include "commands/pager_register.h"
#include "editor/editor.h"
#include "image/checksum.h"
#include "image/identity.h"
#include "platform/local_time.h"
#include "register/fleet.h"
#include "register/queries.h"
#include "tests/pager_rig.h"
#include "tests/register_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

struct EditorRegister : Rig {
  TempDir dir;
  void SetUp() override {
    Rig::SetUp();
    s.fleet_wanted = true;
    s.fleet_options.location = dir / "register.db";
    s.fleet_options.station = "bench9";
  }
  // Another pager that holds `capcode1`, written at bench7.
  void OtherPagerHolds(uint32_t capcode1) {
    Register other;
    RegisterOptions o = s.fleet_options;
    o.create = true;
    o.station = "bench7";
    ASSERT_TRUE(OpenRegister(o, other).ok());
    WriteStart start;
    start.serial_before = start.serial_written = "99999999";
    start.image = t726::PagerImage("99999999", capcode1);
    WriteTicket ticket;
    ASSERT_TRUE(BeginWrite(other, start, ticket).ok());
    WriteFinish finish;
    finish.result = "ok";
    finish.serial_after = "99999999";
    finish.written = start.image;
    ASSERT_TRUE(FinishWrite(other, ticket, finish).ok());
  }
};

TEST_F(EditorRegister, F1MakesTheRegisterAndIsRefusedACapcodeAnotherPagerHolds) {
  LoadPager(DefaultImage());
  const std::vector<uint16_t> before = pager.words();
  OtherPagerHolds(ReadAddress(s.image.data, kShownSlots[0].base));
  WriteCommand(s);
  const std::string row = MessageRow();
  EXPECT_NE(row.find("99999999"), std::string::npos) << row;
  EXPECT_NE(row.find("bench7"), std::string::npos) << row;
  EXPECT_EQ(pager.words(), before) << "nothing written";
  EXPECT_EQ(pager.words_programmed(), 0);
  // The refusal is the pager's event, with the message row's reason.
  std::vector<HistoryEvent> history;
  ASSERT_TRUE(PagerHistory(s.fleet, "12345678", history).ok());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].command, "F1");
  EXPECT_NE(history[0].result.find("is pager 99999999's"), std::string::npos) << history[0].result;
  EXPECT_EQ(history[0].exit_status, kExitCouldNot) << "nothing written, as the shell says it";
  EXPECT_EQ(history[0].write_state, "");

  s.reassign = true;
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_EQ(log.rows.back(), Row(kVerifyOk));
  PagerRecord record;
  ASSERT_TRUE(FindPager(s.fleet, "12345678", record).ok());
  EXPECT_EQ(record.state, PagerState::kVerified);
  EXPECT_EQ(record.station, "bench9");
}

TEST_F(EditorRegister, F1HandsOutNextAndF2RecordsIntoTheRegisterOnlyOnceItIsThere) {
  LoadPager(DefaultImage());
  ReadCommand(s);
  EXPECT_FALSE(s.fleet.open()) << "F2 makes no register";
  s.next_capcodes = {{1, 1000000, 1000009}};
  const Image held = PagerImage();
  WriteCommand(s);
  EXPECT_NE(MessageRow().find("Verifying... OK!  capcode1 1000000"), std::string::npos) << MessageRow();
  EXPECT_EQ(ReadAddress(PagerImage().data, kShownSlots[0].base), 1000000u);
  // The write's event keeps what the pager held before it, and what it wrote.
  std::vector<HistoryEvent> history;
  ASSERT_TRUE(PagerHistory(s.fleet, "12345678", history).ok());
  ASSERT_FALSE(history.empty());
  ASSERT_TRUE(history.back().before.has_value());
  EXPECT_EQ(history.back().before->data, held.data);
  ASSERT_TRUE(history.back().image.has_value());
  EXPECT_EQ(history.back().image->data, PagerImage().data);
  BlankMessageRow();
  ReadCommand(s);
  EXPECT_EQ(log.rows.back(), Row(kReadOk));
  PagerRecord record;
  ASSERT_TRUE(FindPager(s.fleet, "12345678", record).ok());
  EXPECT_EQ(record.capcodes[0], 1000000u);
}

}  // namespace
}  // namespace t726

namespace t726 {
namespace {

// F1 onto a blank chip whose image serial another pager holds is refused
// on the row; started with serial_number=next:, it hands one out. A chip
// of garbage is refused naming its serial; F1 again gives it the image's,
// checked as every serial a chip does not hold.
TEST_F(EditorRegister, F1GivesABlankOrDamagedChipAnIdentityOfItsOwn) {
  Image blank;
  blank.data.fill(0xFF);
  LoadPager(blank);
  s.next_capcodes = {{1, 1000000, 1000009}};
  {
    Register other;
    RegisterOptions o = s.fleet_options;
    o.create = true;
    ASSERT_TRUE(OpenRegister(o, other).ok());
    ASSERT_TRUE(WritePager(other, "12345678", 1200000).ok());
  }
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row("Not written: serial 12345678 is another pager's - give serial_number=next:"));
  EXPECT_EQ(pager.words_programmed(), 0);
  s.given_identity.serial_range = NumberRange{50000000, 50000099, 1};
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_NE(MessageRow().find("Verifying... OK!"), std::string::npos) << MessageRow();
  EXPECT_EQ(SerialNumber(PagerImage()), "50000000");

  Image garbage = DefaultImage();
  garbage.data[107] = 0xC6;
  garbage.data[115] = 0xF3;
  LoadPager(garbage);
  s.given_identity = {};
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row("Pager's identity damaged (serial C6345678): F1 again writes the image's"));
  EXPECT_EQ(SerialNumber(PagerImage()), "C6345678") << "nothing written";
  // F1 again gives it the image's identity, which F1 left as it programmed
  // the last pager: that serial is held, and a serial is handed out instead.
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row("Not written: serial 50000000 is another pager's - give serial_number=next:"));
  s.given_identity.serial_range = NumberRange{50000000, 50000099, 1};
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_NE(MessageRow().find("Verifying... OK!"), std::string::npos) << MessageRow();
  EXPECT_EQ(SerialNumber(PagerImage()), "50000001");
}

}  // namespace
}  // namespace t726

namespace t726 {
namespace {

// F2's message names the pager's holder when the register knows one.
TEST_F(EditorRegister, F2NamesThePagersHolder) {
  LoadPager(DefaultImage());
  RegisterOptions o = s.fleet_options;
  o.create = true;
  ASSERT_TRUE(OpenRegister(o, s.fleet).ok());
  ASSERT_TRUE(WritePager(s.fleet, "12345678", ReadAddress(DefaultImage().data, kShownSlots[0].base)).ok());
  struct Case {
    std::string name, unit, row;
  };
  const Case cases[] = {
      {"Registrar on call", "Cardiology", "Read from EEPROM... OK  pager 12345678 (Registrar on call, Cardiology)"},
      {"Night porter", "", "Read from EEPROM... OK  pager 12345678 (Night porter)"},
      {"", "", kReadOk},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetHolder(s.fleet, "12345678", c.name, c.unit).ok());
    BlankMessageRow();
    ReadCommand(s);
    EXPECT_EQ(MessageRow(), Row(c.row)) << c.name;
  }
}

// Started with swap=OLD_SERIAL: the form is the old pager's image, F1
// writes it onto the pager in the cradle, which keeps its serial, and the
// register hands the old pager's place over; the next F1 is a plain write.
struct EditorSwap : EditorRegister {
  void SetUp() override {
    EditorRegister::SetUp();
    RegisterOptions o = s.fleet_options;
    o.create = true;
    ASSERT_TRUE(OpenRegister(o, s.fleet).ok());
    ASSERT_TRUE(WritePager(s.fleet, "87654399", 1200345).ok());
    ASSERT_TRUE(SetHolder(s.fleet, "87654399", "Registrar on call", "Cardiology").ok());
    LoadPager(DefaultImage());  // the spare, pager 12345678
    s.swap.old_serial = "87654399";
    ASSERT_TRUE(FindSwapSource(s.fleet, "87654399", s.swap_source).ok());
  }
  PagerRecord Pager(const std::string& serial) {
    PagerRecord p;
    EXPECT_TRUE(FindPager(s.fleet, serial, p).ok());
    return p;
  }
};

TEST_F(EditorSwap, F1WritesTheOldPagersImageAndHandsItsPlaceOver) {
  EnterEditor(s, kFullMode);
  EXPECT_EQ(MessageRow(), Row("Swap: F1 writes pager 87654399's image of " +
                              LocalTime(Pager("87654399").last_seen, "%Y-%m-%d %H:%M") + " onto this pager"));
  EXPECT_EQ(ReadAddress(s.image.data, kShownSlots[0].base), 1200345u) << "the form is the old pager's image";
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row("Verifying... OK!  pager 12345678 replaces 87654399 (now lost)"));
  EXPECT_EQ(ReadAddress(PagerImage().data, kShownSlots[0].base), 1200345u);
  EXPECT_EQ(SerialNumber(PagerImage()), "12345678");
  EXPECT_EQ(Pager("12345678").holder, "Registrar on call");
  EXPECT_EQ(Pager("87654399").service, ServiceState::kLost);
  EXPECT_TRUE(s.swap.old_serial.empty());
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row(kVerifyOk)) << "a plain write now";
  // The lost pager back on the bench and only read takes nothing back.
  Image old = PagerImage();
  StoreSerialNumber("87654399", old);
  RefreshChecksums(old);
  LoadPager(old);
  BlankMessageRow();
  ReadCommand(s);
  EXPECT_EQ(MessageRow(), Row("Read OK - rings for capcode1 1200345, swapped to 12345678 - write it first"));
  EXPECT_EQ(Pager("12345678").capcodes[0], 1200345u);
  EXPECT_NE(Pager("87654399").capcodes[0], 1200345u);
}

TEST_F(EditorSwap, ARefusedSwapWritesNothingAndF2EndsTheSwap) {
  EnterEditor(s, kFullMode);
  // The old pager itself in the cradle.
  Image old = PagerImage();
  StoreSerialNumber("87654399", old);
  RefreshChecksums(old);
  LoadPager(old);
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_NE(MessageRow().find("pager 87654399 itself is in the cradle"), std::string::npos) << MessageRow();
  EXPECT_EQ(pager.words_programmed(), 0);
  EXPECT_EQ(s.swap.old_serial, "87654399") << "still to be done";
  BlankMessageRow();
  ReadCommand(s);
  EXPECT_EQ(MessageRow(), Row("Read from EEPROM... OK - swap off, F1 writes the form as it stands"));
  EXPECT_TRUE(s.swap.old_serial.empty());
  EXPECT_EQ(Pager("87654399").holder, "Registrar on call");
}

// F1's register made beside backups of writes it never saw hands out no
// next: until they are imported: the row says so and what to do, as the
// shell does, and nothing is written; F1 without next: goes on.
TEST_F(EditorRegister, NextBesideEarlierWritesIsRefusedOnTheRowWithWhatToDo) {
  LoadPager(DefaultImage());
  files.files["backups/11110001-20260101-000000.bin"] = std::string(256, '\xff');
  files.files["backups/11110002-20260101-000000.bin"] = std::string(256, '\xff');
  s.next_capcodes = {{1, 1000000, 1000009}};
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row("Not written: a new register beside 2 earlier writes - t726prog register import"));
  EXPECT_EQ(pager.words_programmed(), 0);
  s.next_capcodes = {};
  BlankMessageRow();
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row(kVerifyOk));
}

}  // namespace
}  // namespace t726
