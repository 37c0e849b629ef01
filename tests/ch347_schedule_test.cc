// The CH347's frame schedule on its own: which frames the driver's line
// steps make, what each frame holds, where the samples come back and what
// is waited out on the host.
#include "cable/ch347_schedule.h"

#include <gtest/gtest.h>

#include <string>

#include "cable/ch347_cable.h"
#include "eeprom/driver.h"

namespace t726 {
namespace {

using namespace ch347;

// The steps a driver operation builds, played nowhere.
struct Recorder : Cable {
  std::vector<LineStep> steps;
  void play(std::span<const LineStep> s, PlayResult& result) override {
    steps.insert(steps.end(), s.begin(), s.end());
    for (const LineStep& step : s)
      if (step.sample || step.kind == LineStep::Kind::kUntilReady) result.samples.push_back(true);
  }
};

template <typename Operation>
std::vector<LineStep> StepsOf(Operation operation) {
  VirtualClock clock;
  Recorder recorder;
  Link link(recorder, clock);
  operation(link);
  return recorder.steps;
}

// "S" select, "D" deselect, "W" write, "R" write-read, "G" GPIO, "w" a
// wait on the host, "p" a poll: the items at a glance.
std::string Shape(const FrameSchedule& s) {
  std::string shape;
  for (const Item& item : s.items) {
    if (item.kind == Item::Kind::kWait) shape += 'w';
    else if (item.kind == Item::Kind::kPoll) shape += 'p';
    else if (item.frame[0] == kSelect) shape += (item.frame[3] | item.frame[8]) & 0x40 ? 'D' : 'S';
    else if (item.frame[0] == kWrite) shape += 'W';
    else if (item.frame[0] == kWriteRead) shape += 'R';
    else if (item.frame[0] == kGpio) shape += 'G';
    else shape += '?';
  }
  return shape;
}

// The bits a data frame clocks out, MSB first, as "0" and "1".
std::string Bits(const Item& item) {
  std::string bits;
  for (size_t i = kHeader; i < item.frame.size(); ++i)
    for (int b = 7; b >= 0; --b) bits += (item.frame[i] >> b) & 1 ? '1' : '0';
  return bits;
}

uint16_t LengthOf(const std::vector<uint8_t>& frame) { return uint16_t(frame[1] | frame[2] << 8); }

TEST(Ch347Schedule, EveryFrameHasTheLengthItsCommandTakes) {
  const std::vector<uint8_t> config = ConfigureFrame();
  ASSERT_EQ(config.size(), kHeader + 26);
  EXPECT_EQ(config[0], kConfigure);
  EXPECT_EQ(LengthOf(config), 26);
  EXPECT_EQ(config[9] & 0x02, 0) << "clock low at rest";
  EXPECT_EQ(config[11] & 0x01, 0) << "first edge";
  EXPECT_EQ(config[15], 7 << 3) << "the slowest clock";
  EXPECT_EQ(config[17] & 0x80, 0) << "MSB first";
  EXPECT_EQ(config[24] & 0xC0, 0xC0) << "both chip selects active high, whichever bit is which";

  const std::vector<uint8_t> select0 = SelectFrame(0, true), deselect1 = SelectFrame(1, false, 5);
  EXPECT_EQ(select0, (std::vector<uint8_t>{kSelect, 10, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(deselect1, (std::vector<uint8_t>{kSelect, 10, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 5, 0}));

  const std::vector<uint8_t> access = AccessFrame(kCh347DefaultPins, 0b10);
  EXPECT_EQ(access, (std::vector<uint8_t>{kGpio, 8, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xF8}))
      << "GPIO6 low, GPIO7 high, both outputs; the SPI pins untouched";
  EXPECT_EQ(GpioReadFrame(), (std::vector<uint8_t>{kGpio, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  const struct {
    std::vector<uint8_t> frame;
    size_t reply;
  } replies[] = {{config, 4}, {select0, 0}, {access, 11}, {{kWrite, 2, 0, 1, 2}, 4}, {{kWriteRead, 2, 0, 1, 2}, 5}};
  for (const auto& r : replies) EXPECT_EQ(ReplyLength(r.frame), r.reply) << int(r.frame[0]);
  std::vector<uint8_t> gpio_reply(11, 0);
  gpio_reply[kHeader + 1] = 0x40;
  EXPECT_TRUE(MisoHigh(gpio_reply));
  gpio_reply[kHeader + 1] = 0x80;
  EXPECT_FALSE(MisoHigh(gpio_reply));
}

// A READ is padded to 32 clocks: four zeros, start bit, opcode and
// address, the sixteen bits out and one more clock for the last of them;
// its samples are the bits after the address and the dummy 0.
TEST(Ch347Schedule, AReadIsOneWriteReadOfFourBytesWithTheDummyBitsOffset) {
  const std::vector<LineStep> steps = StepsOf([](Link& link) { Read_One_Word_From_EEPRom(link, 0x5A); });
  const FrameSchedule s = Schedule(steps, kCh347DefaultPins, line::kIdle, true);
  ASSERT_EQ(Shape(s), "SRD");
  EXPECT_EQ(Bits(s.items[1]), "0000" "110" "01011010" "00000000000000000");
  EXPECT_EQ(s.clocks, 32u);
  ASSERT_EQ(s.samples.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(s.samples[i].from, SamplePlace::From::kBit);
    EXPECT_EQ(s.samples[i].item, 1u);
    EXPECT_EQ(s.samples[i].bit, 16 + i) << "bit 15 of the word is the engine's bit after the dummy 0";
  }
  EXPECT_EQ(s.items[2].frame[6], 1) << "chip select low at least 1 us, on the chip's clock";
  EXPECT_FALSE(s.run);
  EXPECT_EQ(s.lines, line::kIdle);
}

// EWEN and EWDS are two bytes each, WRITE four; the programming waits go
// on the host, the ready poll through the GPIOs; nothing is sampled on
// the clock.
TEST(Ch347Schedule, WritesAreWholeWriteFramesAndThePollReadsTheGpios) {
  const std::vector<LineStep> ewen = StepsOf([](Link& link) { EEPROM_write_enable(link); });
  FrameSchedule s = Schedule(ewen, kCh347DefaultPins, line::kIdle, true);
  ASSERT_EQ(Shape(s), "SWD");
  EXPECT_EQ(Bits(s.items[1]), "00000" "100" "11000000");
  const std::vector<LineStep> ewds = StepsOf([](Link& link) { EEPROM_write_disable(link); });
  s = Schedule(ewds, kCh347DefaultPins, line::kIdle, true);
  ASSERT_EQ(Shape(s), "SWD");
  EXPECT_EQ(Bits(s.items[1]), "00000" "100" "00000000");

  const std::vector<LineStep> write = StepsOf([](Link& link) { write_one_word_to_EEPROM(link, 0x21, 0xBEEF); });
  s = Schedule(write, kCh347DefaultPins, line::kIdle, true);
  // Written, deselected 1 ms on the engine's clock (the chip starts
  // programming), selected, 1 ms on the host's, then the two polls;
  // deselected.
  ASSERT_EQ(Shape(s), "SWDSwppD");
  EXPECT_EQ(Bits(s.items[1]), "00000" "101" "00100001" "1011111011101111");
  EXPECT_EQ(LengthOf({0, s.items[2].frame[6], s.items[2].frame[7]}), 1000) << "us after the deselect";
  EXPECT_EQ(s.items[4].ns, 2'000'000u) << "the 1 ms after the select, and the engine's 1 ms before it";
  EXPECT_EQ(s.items[5].ns, 50'000'000u);
  EXPECT_EQ(s.items[6].ns, 100'000'000u);
  ASSERT_EQ(s.samples.size(), 2u);
  EXPECT_EQ(s.samples[0].from, SamplePlace::From::kPoll);
  EXPECT_EQ(s.samples[0].item, 5u);
  EXPECT_EQ(s.samples[1].item, 6u);
}

// The access lines are GPIO frames; their 500 ms is waited on the host
// after them; data-out alone is a GPIO read; SCS1 and other GPIOs follow
// the wiring.
TEST(Ch347Schedule, AccessLinesAndDataOutGoThroughTheGpios) {
  const PinMap pins{0, 1, 8, 1, {3, 4}};
  const std::vector<LineStep> steps = StepsOf([](Link& link) {
    WriteDataPort(link, 0x00, 500'000'000);
    DataOutIsHigh(link);
    IdleCable(link);
  });
  const FrameSchedule s = Schedule(steps, pins, line::kIdle, true);
  ASSERT_EQ(Shape(s), "GwGG");
  EXPECT_EQ(s.items[0].frame, (std::vector<uint8_t>{kGpio, 8, 0, 0, 0, 0, 0xF0, 0xF0, 0, 0, 0}));
  EXPECT_EQ(s.items[1].ns, 500'000'000u);
  EXPECT_EQ(s.items[2].frame, GpioReadFrame());
  ASSERT_EQ(s.samples.size(), 1u);
  EXPECT_EQ(s.samples[0].from, SamplePlace::From::kLevel);
  EXPECT_EQ(s.items[3].frame, (std::vector<uint8_t>{kGpio, 8, 0, 0, 0, 0, 0xF8, 0xF8, 0, 0, 0}));
  EXPECT_EQ(s.lines, line::kIdle);

  const std::vector<LineStep> read = StepsOf([](Link& link) { Read_One_Word_From_EEPRom(link, 1); });
  const FrameSchedule on_scs1 = Schedule(read, pins, line::kIdle, true);
  ASSERT_EQ(Shape(on_scs1), "SRD");
  EXPECT_EQ(on_scs1.items[0].frame[3], 0) << "SCS0 left alone";
  EXPECT_EQ(on_scs1.items[0].frame[8], 0x80);
  EXPECT_EQ(on_scs1.items[2].frame[8], 0xC0);
  EXPECT_EQ(on_scs1.items[2].frame[11], 1);
}

// A whole-chip read is one sequential read: three frames and a reply; a
// word of it read again on its own is three more and a reply, eight
// transfers. Without it, every READ on its own.
TEST(Ch347Schedule, AWholeChipReadIsOneSequentialRead) {
  const std::vector<LineStep> steps = StepsOf([](Link& link) {
    uint16_t words[128];
    ReadWords(link, 0, 128, words);
  });
  const FrameSchedule s = Schedule(steps, kCh347DefaultPins, line::kIdle, true);
  ASSERT_EQ(Shape(s), "SRD");
  // 11 command clocks, 128 words, one more clock: 2060, padded to 2064.
  EXPECT_EQ(LengthOf(s.items[1].frame), 258);
  EXPECT_EQ(Bits(s.items[1]).substr(0, 15), "0000" "110" "00000000");
  EXPECT_EQ(s.clocks, 2064u);
  ASSERT_EQ(s.samples.size(), 128u * 16);
  for (size_t i = 0; i < s.samples.size(); ++i) {
    ASSERT_EQ(s.samples[i].item, 1u);
    ASSERT_EQ(s.samples[i].bit, 16 + i);
  }
  ASSERT_TRUE(s.run);
  EXPECT_EQ(s.run->first, 0u);
  EXPECT_EQ(s.run->count, 128u);
  EXPECT_EQ(s.items[2].frame[6], 1) << "chip select low 1 us after it, on the chip's clock";

  const FrameSchedule check = CheckSchedule(*s.run, 100, kCh347DefaultPins);
  ASSERT_EQ(Shape(check), "SRD");
  EXPECT_EQ(Bits(check.items[1]), "0000" "110" "01100100" "11111111111111111") << "data-in as the last READ left it";
  ASSERT_EQ(check.samples.size(), 16u);
  EXPECT_EQ(check.samples[0].bit, 16u);

  const FrameSchedule singly = Schedule(steps, kCh347DefaultPins, line::kIdle, false);
  std::string every;
  for (int i = 0; i < 128; ++i) every += "SRD";
  EXPECT_EQ(Shape(singly), every);
  EXPECT_FALSE(singly.run);
  EXPECT_EQ(singly.samples[16 * 100 + 3].item, 3u * 100 + 1);
  EXPECT_EQ(singly.samples[16 * 100 + 3].bit, 16u + 3);
}

// The word checked is one a chip that stops after the first word could not
// have given: not the line let go (0xFFFF) or held low, nor the first word.
TEST(Ch347Schedule, TheWordCheckedIsOneNoStalledChipGives) {
  const struct {
    std::vector<uint16_t> words;
    std::optional<size_t> checked;
  } cases[] = {
      {{0x1234, 0x5678, 0x9ABC, 0xFFFF}, 2},
      {{0x1234, 0xFFFF, 0x0000, 0x1234}, std::nullopt},
      {{0xFFFF, 0xFFFF, 0xFFFF}, std::nullopt},
      {{0x0001, 0x0002, 0x0000}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(WordToCheck(c.words), c.checked);
}

// Only READs of consecutive words, each whole and alone, make a run.
TEST(Ch347Schedule, AnythingButARunOfReadsIsPlayedStepByStep) {
  const struct Case {
    const char* name;
    std::vector<LineStep> steps;
  } cases[] = {
      {"two words only", StepsOf([](Link& link) {
         uint16_t w[2];
         ReadWords(link, 0, 2, w);
       })},
      {"not consecutive", StepsOf([](Link& link) {
         for (int a : {0, 1, 3}) Read_One_Word_From_EEPRom(link, uint8_t(a));
       })},
      {"a write among them", StepsOf([](Link& link) {
         uint16_t w[3];
         ReadWords(link, 0, 3, w);
         EEPROM_write_disable(link);
       })},
      {"the access lines moved", StepsOf([](Link& link) {
         uint16_t w[3];
         ReadWords(link, 0, 3, w);
         IdleCable(link);
         WriteDataPort(link, 0, 0);
       })},
  };
  for (const Case& c : cases) {
    const FrameSchedule s = Schedule(c.steps, kCh347DefaultPins, line::kIdle, true);
    EXPECT_FALSE(s.run) << c.name;
    EXPECT_EQ(Shape(s).substr(0, 6), "SRDSRD") << c.name;
  }
}

}  // namespace
}  // namespace t726
