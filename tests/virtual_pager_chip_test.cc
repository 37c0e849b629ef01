#include <gtest/gtest.h>

#include <array>
#include <string>

#include "eeprom/driver.h"
#include "eeprom/read_write.h"
#include "cable/virtual_pager.h"

namespace t726 {
namespace {

struct PagerFixture : ::testing::Test {
  VirtualClock clock{10};
  VirtualPager pager{clock};
  Link link{pager, clock};
  void SetUp() override { WriteDataPort(link, 0x00, kPagerHandOverNs); }  // the pager hands the chip over

  uint16_t Read(uint8_t address) { return Read_One_Word_From_EEPRom(link, address); }
  // Brackets one write with enable and disable, so the chip is locked again whatever the write
  // returned. The result tells whether the chip came ready, not whether the word was stored.
  WriteResult WriteEnabled(uint16_t address, uint16_t word) {
    EEPROM_write_enable(link);
    WriteResult r = write_one_word_to_EEPROM(link, address, word);
    EEPROM_write_disable(link);
    return r;
  }
};

TEST_F(PagerFixture, EveryWordRoundTrips) {
  uint16_t want[128];
  for (int k = 0; k < 128; ++k) want[k] = uint16_t(0x5A3C ^ (k * 0x0101) ^ (k << 3));
  EEPROM_write_enable(link);
  for (int k = 0; k < 128; ++k)
    ASSERT_EQ(write_one_word_to_EEPROM(link, uint16_t(k), want[k]), WriteResult::kReady) << k;
  EEPROM_write_disable(link);
  EXPECT_EQ(pager.words_programmed(), 128);

  uint16_t got[128] = {};
  ReadWords(link, 0, 128, got);
  for (int k = 0; k < 128; ++k) {
    EXPECT_EQ(got[k], want[k]) << k;
    EXPECT_EQ(pager.words()[size_t(k)], want[k]) << k;
  }
}

TEST_F(PagerFixture, ReadyComesAfterTheProgrammingTime) {
  pager.set_programming_time_ns(5'000'000);
  EEPROM_write_enable(link);
  // Taken after the write enable, so that command's clocks don't count. The bounds leave less than
  // 200 microseconds on top of the 5 ms cycle.
  uint64_t start = clock.peek_ns();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 9, 0x1234), WriteResult::kReady);
  uint64_t spent = clock.peek_ns() - start;
  EXPECT_GT(spent, 5'000'000u);
  EXPECT_LT(spent, 5'200'000u);
  EXPECT_EQ(Read(9), 0x1234);
}

TEST_F(PagerFixture, WriteNeedsEwenAndStopsAfterEwds) {
  // A locked chip drops the word yet the driver still reports ready, so only reading back reveals
  // that nothing was stored.
  EXPECT_EQ(write_one_word_to_EEPROM(link, 4, 0x0000), WriteResult::kReady);
  EXPECT_EQ(Read(4), 0xFFFF);

  EXPECT_EQ(WriteEnabled(4, 0x1111), WriteResult::kReady);
  EXPECT_EQ(write_one_word_to_EEPROM(link, 4, 0x2222), WriteResult::kReady);
  EXPECT_EQ(Read(4), 0x1111);
  EXPECT_EQ(pager.words_programmed(), 1);
}

TEST_F(PagerFixture, AddressesFollowTheChipSize) {
  pager.words()[5] = 0x0505;
  EXPECT_EQ(Read(0x85), 0x0505);  // the 93C56 ignores address bit 7

  VirtualPager big(clock, 256);
  Link big_link(big, clock);
  WriteDataPort(big_link, 0x00, kPagerHandOverNs);
  big.words()[0x85] = 0x8585;
  EXPECT_EQ(Read_One_Word_From_EEPRom(big_link, 0x85), 0x8585);
}

TEST_F(PagerFixture, EraseAndWriteAllCommands) {
  EEPROM_write_enable(link);
  // WRAL: 1 00 01xxxxxx and one data word for every address.
  put_EEPROM_CS_high(link);
  // 0x440 is 100 0100 0000 in binary: start bit 1, opcode 00, then the address bits 01000000.
  issue_EEPROM_command(link, 0x440);
  for (int i = 15; i >= 0; --i) {
    // Only the data-in bit is replaced. The other bits of the port byte must stay, because chip
    // select is among them and dropping it would end the command. Bits go out highest first:
    // 0xC3A5 starts 1, 1, 0, 0.
    link.DataPortData = uint8_t((link.DataPortData & ~portbits::kDataIn) |
                                (((0xC3A5 >> i) & 1) ? portbits::kDataIn : 0));
    WriteDataPort(link, link.DataPortData);
    output_one_clock_to_EEPROM(link);
  }
  put_EEPROM_CS_low(link);
  // The chip must see its select line fall before time moves on, or the advance would not cover
  // the programming cycle.
  PlaySteps(link);
  clock.advance_ns(pager.programming_time_ns());
  EXPECT_EQ(Read(0), 0xC3A5);
  EXPECT_EQ(Read(127), 0xC3A5);

  // ERASE word 7: 1 11 address.
  put_EEPROM_CS_high(link);
  // 0x707 is 111 0000 0111 in binary: start bit, opcode 11, address 7. Word 8 is read afterwards
  // to show that the neighbour kept its value.
  issue_EEPROM_command(link, 0x707);
  put_EEPROM_CS_low(link);
  PlaySteps(link);
  clock.advance_ns(pager.programming_time_ns());
  EXPECT_EQ(Read(7), 0xFFFF);
  EXPECT_EQ(Read(8), 0xC3A5);

  // ERAL: 1 00 10xxxxxx.
  put_EEPROM_CS_high(link);
  issue_EEPROM_command(link, 0x480);
  put_EEPROM_CS_low(link);
  PlaySteps(link);
  clock.advance_ns(pager.programming_time_ns());
  EXPECT_EQ(Read(8), 0xFFFF);
}

TEST_F(PagerFixture, DataOutFloatsHighWhenDeselected) {
  EXPECT_EQ(pager.read_status() & portbits::kDataOut, portbits::kDataOut);
  // A word of zeros leaves data-out low at the last bit read, so the check after it proves that
  // the line goes high again once the chip is deselected.
  pager.words()[0] = 0x0000;
  EXPECT_EQ(Read(0), 0x0000);
  EXPECT_EQ(pager.read_status() & portbits::kDataOut, portbits::kDataOut);
}

TEST_F(PagerFixture, DummyBitAfterTheReadAddressTellsWhetherAChipAnswers) {
  // An erased chip: every data bit is 1, so only the dummy 0 shows a chip.
  struct Case {
    PagerFault::Kind fault;
    bool dummy_high;  // data-out between the last address bit and the first data clock
  };
  const Case cases[] = {
      {PagerFault::Kind::kNone, false},
      {PagerFault::Kind::kNoPager, true},
      {PagerFault::Kind::kStuckLow, false},
  };
  for (const Case& c : cases) {
    // The first and last word end the address with a 0 and a 1, so the result cannot depend on the
    // last bit sent.
    for (uint8_t address : {uint8_t(0), uint8_t(127)}) {
      SCOPED_TRACE(testing::Message() << int(c.fault) << " word " << int(address));
      pager.set_fault({c.fault});
      put_EEPROM_CS_high(link);
      // 0x600 is the start bit and opcode 10 above eight address bits; word 127 gives 0x67F.
      issue_EEPROM_command(link, int16_t(0x600 | address));
      PlaySteps(link);
      EXPECT_EQ((pager.read_status() & portbits::kDataOut) != 0, c.dummy_high);
      output_one_clock_to_EEPROM(link);  // the first data bit, bit 15
      PlaySteps(link);
      // Together the two samples tell the cases apart: low then high for a working chip, high
      // twice with no pager, low twice when the line is stuck.
      EXPECT_EQ((pager.read_status() & portbits::kDataOut) != 0,
                c.fault != PagerFault::Kind::kStuckLow);
      put_EEPROM_CS_low(link);
      PlaySteps(link);
    }
  }
}

TEST_F(PagerFixture, Faults) {
  pager.words()[5] = 0x1234;

  pager.set_fault({PagerFault::Kind::kNoPager});
  EXPECT_EQ(Read(5), 0xFFFF);
  EXPECT_EQ(WriteEnabled(6, 0x0000), WriteResult::kReady);  // the first poll sees 1
  EXPECT_EQ(pager.words()[6], 0xFFFF);

  pager.set_fault({PagerFault::Kind::kStuckLow});
  EXPECT_EQ(Read(5), 0x0000);
  // The ready poll waits for a 1, which a stuck line never gives.
  EXPECT_EQ(WriteEnabled(7, 0x0000), WriteResult::kTimeout);

  pager.set_fault({PagerFault::Kind::kWeakBit, 5, 3});
  EXPECT_EQ(WriteEnabled(5, 0x0000), WriteResult::kReady);
  // Bit 3 stays 1 although 0 was written: 1 << 3 = 0x0008. The cell keeps this value for the flaky
  // reads below.
  EXPECT_EQ(Read(5), 0x0008);
  EXPECT_EQ(WriteEnabled(6, 0x0000), WriteResult::kReady);
  EXPECT_EQ(Read(6), 0x0000);

  // A loose cable: every second read of word 5 has bit 9 inverted, other
  // words read true.
  pager.set_fault({PagerFault::Kind::kFlakyBit, 5, 9});
  EXPECT_EQ(Read(5), 0x0008);
  EXPECT_EQ(Read(5), 0x0208);
  // Reading another word does not disturb the alternation: word 5 goes on with a true read, then
  // an inverted one, 0x0008 ^ 0x0200 = 0x0208.
  EXPECT_EQ(Read(6), 0x0000);
  EXPECT_EQ(Read(5), 0x0008);
  EXPECT_EQ(Read(5), 0x0208);
  EXPECT_EQ(pager.words()[5], 0x0008) << "the cell itself is sound";
}

TEST_F(PagerFixture, NeverReadyTimesOutAfterTheGraceWait) {
  pager.set_fault({PagerFault::Kind::kNeverReady});
  EEPROM_write_enable(link);
  uint64_t start = clock.peek_ns();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 0, 0x0000), WriteResult::kTimeout);
  uint64_t spent = clock.peek_ns() - start;
  // 2 ms of delays, the 50 ms poll, then 100 ms more for a slow cycle.
  EXPECT_GE(spent, 152'000'000u);
  EXPECT_LT(spent, 153'000'000u);
  // The driver has to deselect the chip on a time-out too, so that the next command starts from a
  // fresh select.
  EXPECT_EQ(link.DataPortData & portbits::kChipSelect, 0);
  EXPECT_EQ(pager.words_programmed(), 0);
}

TEST_F(PagerFixture, SlowCycleTimesOutButTheChipEndsWriteDisabled) {
  // A chip whose cycle outlasts the 50 ms poll ignores every clock until it
  // is done: the EWDS after the time-out must wait for it to be taken.
  pager.set_programming_time_ns(60'000'000);
  std::array<uint16_t, 128> words{};
  std::string problem;
  // The 60 ms cycle ends within the extra 100 ms wait, but the word still counts as timed out, and
  // the write stops there instead of going on to the other 127 words.
  EXPECT_EQ(Write(link, words, &problem), WriteStatus::kTimeout);
  EXPECT_EQ(problem, "word 0 never came ready");
  EXPECT_FALSE(pager.write_enabled());
  EXPECT_EQ(pager.words_programmed(), 1);  // the slow word did program
  // Nothing more can change the chip: a stray WRITE is dropped.
  EXPECT_EQ(write_one_word_to_EEPROM(link, 2, 0x5678), WriteResult::kReady);
  EXPECT_EQ(Read(2), 0xFFFF);
}

// The pager's own processor leaves the chip to the cable only once both
// access lines have been low for the hand-over time: before that the chip
// sees no chip select, reads float high and writes go nowhere.
TEST(PagerHandOver, ChipSelectReachesTheChipOnlyAfterBothAccessLinesWereLowLongEnough) {
  struct Case {
    const char* name;
    uint8_t access;      // data register's access bits while waiting
    uint64_t waited_ns;  // how long they were held before chip select rose
    bool answers;
  } cases[] = {
      {"both low, long enough", 0x00, kPagerHandOverNs, true},
      {"both low, a microsecond short", 0x00, kPagerHandOverNs - 1000, false},
      {"one line still high", 0x04, 2 * kPagerHandOverNs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    VirtualPager pager(clock);
    pager.words()[7] = 0x1357;
    Link link(pager, clock);
    IdleCable(link);
    WriteDataPort(link, c.access, c.waited_ns);
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 7), c.answers ? 0x1357 : 0xFFFF);
  }
  // Raised for a moment, the access lines start the hand-over again.
  VirtualClock clock;
  VirtualPager pager(clock);
  pager.words()[7] = 0x1357;
  Link link(pager, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);
  WriteDataPort(link, portbits::kIdleData);
  WriteDataPort(link, 0x00);
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 7), 0xFFFF);
  WriteDataPort(link, 0x00, kPagerHandOverNs);
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 7), 0x1357);
  // Nor does a write reach a chip the pager still holds.
  WriteDataPort(link, 0x04, kPagerHandOverNs);
  EEPROM_write_enable(link);
  write_one_word_to_EEPROM(link, 8, 0x2468);
  EXPECT_EQ(pager.words()[8], 0xFFFF);
}

TEST(ParsePagerFault, KnownAndUnknownKinds) {
  struct Case {
    const char* text;
    bool ok;
    PagerFault::Kind kind;
    int word, bit;
  };
  // The accepted entries touch the limits, word 127 and bit 15, and the refused ones lie just past
  // them. Kinds that take no position leave word and bit at 0.
  const Case cases[] = {
      {"no-pager", true, PagerFault::Kind::kNoPager, 0, 0},
      {"stuck-low", true, PagerFault::Kind::kStuckLow, 0, 0},
      {"never-ready", true, PagerFault::Kind::kNeverReady, 0, 0},
      {"weak-bit=12:15", true, PagerFault::Kind::kWeakBit, 12, 15},
      {"weak-bit=127:0", true, PagerFault::Kind::kWeakBit, 127, 0},
      {"weak-bit=12:16", false, {}, 0, 0},
      // Words the program never reads or writes, on either chip.
      {"weak-bit=128:0", false, {}, 0, 0},
      {"weak-bit=200:1", false, {}, 0, 0},
      {"weak-bit=12:", false, {}, 0, 0},
      {"weak-bit=1:2:3", false, {}, 0, 0},
      {"stuck-low=1", false, {}, 0, 0},
      {"no-pager ", false, {}, 0, 0},
      {"weak-bit=12", false, {}, 0, 0},
      {"weak-bit=-1:0", false, {}, 0, 0},
      {"weak-bit=x:1", false, {}, 0, 0},
      {"flaky-bit=100:0", true, PagerFault::Kind::kFlakyBit, 100, 0},
      {"flaky-bit=256:0", false, {}, 0, 0},
      {"flaky-bit=1:16", false, {}, 0, 0},
      {"flaky-bit", false, {}, 0, 0},
      {"stuck-high", false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto fault = ParsePagerFault(c.text, &error);
    // An assertion that stops the test, because the fault is dereferenced next.
    ASSERT_EQ(fault.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(fault->kind, c.kind);
      EXPECT_EQ(fault->word, c.word);
      EXPECT_EQ(fault->bit, c.bit);
    } else {
      EXPECT_NE(error, "");
    }
  }
  std::string error;
  ParsePagerFault("weak-bit=200:1", &error);
  // The message quotes just the part after the equals sign.
  EXPECT_EQ(error, "weak-bit wants WORD:BIT, word 0-127 and bit 0-15, not \"200:1\"");
}

}  // namespace
}  // namespace t726
