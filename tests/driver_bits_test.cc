#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "eeprom/answer_probe.h"
#include "eeprom/driver.h"
#include "platform/clock.h"
#include "cable/recording_port.h"

namespace t726 {
namespace {

using Kind = PortEvent::Kind;

// The bits the chip would clock in: data-in at every rising clock edge
// (control 0x0A) while chip select is high.
std::string ClockedBits(const std::vector<PortEvent>& events) {
  std::string bits;
  uint8_t data = 0;
  for (const PortEvent& e : events) {
    if (e.kind == Kind::kData) data = e.value;
    if (e.kind == Kind::kControl && e.value == portbits::kClockActive &&
        (data & portbits::kChipSelect))
      bits += (data & portbits::kDataIn) ? '1' : '0';
  }
  return bits;
}

struct DriverFixture : ::testing::Test {
  VirtualClock clock;
  RecordingPort port;
  Link link{port, clock};
  void SetUp() override { port.status_value = portbits::kDataOut; }
};

TEST_F(DriverFixture, CommandBitsOfEachOperation) {
  struct Case {
    const char* name;
    void (*run)(Link&);
    std::string bits;  // every bit clocked in, command first
  };
  const std::string read_tail(16, '?');
  const Case cases[] = {
      {"READ 0", [](Link& l) { Read_One_Word_From_EEPRom(l, 0); }, "11000000000"},
      {"READ 127", [](Link& l) { Read_One_Word_From_EEPRom(l, 127); }, "11001111111"},
      {"WRITE 0x00FF to 5", [](Link& l) { write_one_word_to_EEPROM(l, 5, 0x00FF); },
       "10100000101" "0000000011111111"},
      {"EWEN", [](Link& l) { EEPROM_write_enable(l); }, "10011000000"},
      {"EWDS", [](Link& l) { EEPROM_write_disable(l); }, "10000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port.events.clear();
    c.run(link);
    std::string bits = ClockedBits(port.events);
    if (c.bits.size() == 11 && bits.size() == 27) {
      // A read clocks 16 more pulses with data-in left at the last command bit.
      EXPECT_EQ(bits.substr(11), std::string(16, c.bits.back()));
      bits.resize(11);
    }
    EXPECT_EQ(bits, c.bits);
    // Every operation starts and ends with chip select low.
    EXPECT_EQ(link.DataPortData & portbits::kChipSelect, 0);
  }
}

// Keeps every step played and answers each sample from a script (then
// with data-out high).
class StepRecorder : public Cable {
 public:
  void play(std::span<const LineStep> steps, PlayResult& result) override {
    for (const LineStep& step : steps) {
      played.push_back(step);
      if (step.sample || step.kind == LineStep::Kind::kUntilReady) {
        result.samples.push_back(script.empty() || script.front());
        if (!script.empty()) script.pop_front();
      }
      if (step.kind == LineStep::Kind::kUntilReady) result.waited_ns.push_back(0);
    }
  }
  std::deque<bool> script;
  std::vector<LineStep> played;
};

TEST(DriverSteps, ReadIsSelectCommandPulsesSampledInTheLowHalfDeselect) {
  VirtualClock clock;
  StepRecorder cable;
  Link link(cable, clock);
  link.DataPortData = 0x00;
  cable.script = {true, false, false, false, false, false, false, false,
                  false, false, false, false, false, false, false, true};
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 0x2A), 0x8001);

  constexpr uint8_t cs = line::kChipSelect, di = line::kDataIn, sk = line::kClock;
  auto hold = [](uint8_t lines, bool sample = false) {
    return LineStep{LineStep::Kind::kHold, lines, sample, kMinimumHoldNs};
  };
  // Chip select rises with the start bit on data-in; each later bit goes
  // onto data-in with the falling edge of the pulse before, so it is set up
  // for a whole low half.
  std::vector<LineStep> want{hold(cs | di)};
  uint8_t data = cs | di;
  for (int bit = 10; bit >= 0; --bit) {
    want.push_back(hold(data | sk));
    data = uint8_t(cs | ((bit > 0 && ((0x62A >> (bit - 1)) & 1)) ? di : 0));
    if (bit == 0) data = uint8_t(cs | ((0x62A & 1) ? di : 0));  // data-in stays at the last bit
    want.push_back(hold(data));
  }
  for (int i = 0; i < 16; ++i) {
    want.push_back(hold(data | sk));
    want.push_back(hold(data, true));
  }
  want.push_back(hold(uint8_t(data & ~cs)));
  EXPECT_EQ(cable.played, want);
}

TEST(DriverSteps, DataInIsSetUpAWholeLowHalfBeforeEveryRisingEdge) {
  VirtualClock clock;
  StepRecorder cable;
  Link link(cable, clock);
  link.DataPortData = 0x00;
  EEPROM_write_enable(link);
  write_one_word_to_EEPROM(link, 5, 0x00FF);
  Read_One_Word_From_EEPRom(link, 5);
  DummyBitIsHigh(link, 127);
  EEPROM_write_disable(link);
  int edges = 0;
  for (size_t i = 1; i < cable.played.size(); ++i) {
    const LineStep& step = cable.played[i];
    const LineStep& before = cable.played[i - 1];
    if (!(step.lines & line::kClock) || (before.lines & line::kClock)) continue;
    ++edges;
    // A rising edge changes nothing but the clock, after at least 1 us of
    // the same data-in and chip select.
    EXPECT_EQ(step.lines & ~line::kClock, before.lines) << "step " << i;
    EXPECT_EQ(before.kind, LineStep::Kind::kHold) << "step " << i;
    EXPECT_GE(before.hold_ns, 1000u) << "step " << i;
    EXPECT_GE(step.hold_ns, 1000u) << "step " << i;
  }
  EXPECT_EQ(edges, 11 + 27 + 27 + 11 + 11);
}

TEST_F(DriverFixture, OnlyChipSelectAndDataInChange) {
  for (uint8_t preset : {uint8_t(0x00), uint8_t(0x0C)}) {
    SCOPED_TRACE(int(preset));
    port.events.clear();
    link.DataPortData = preset;
    EEPROM_write_enable(link);
    write_one_word_to_EEPROM(link, 127, 0xA5C3);
    Read_One_Word_From_EEPRom(link, 127);
    EEPROM_write_disable(link);
    for (uint8_t v : port.data_writes()) EXPECT_EQ(v & 0xFC, preset) << int(v);
  }
}

// Answers the status reads from a script, then with data-out high.
class ScriptedStatusPort : public PortRegisters {
 public:
  explicit ScriptedStatusPort(std::deque<uint8_t> script) : script_(std::move(script)) {}
  void write_data(uint8_t) override {}
  void write_control(uint8_t) override {}
  uint8_t read_status() override {
    if (script_.empty()) return portbits::kDataOut;
    uint8_t v = script_.front();
    script_.pop_front();
    return v;
  }

 private:
  std::deque<uint8_t> script_;
};

TEST(DriverRead, FirstSampledBitIsBit15AndOnlyBit6Counts) {
  std::deque<uint8_t> script(16, 0xBF);  // every line but data-out high
  script[0] = 0xFF;
  VirtualClock clock;
  ScriptedStatusPort port(script);
  Link link(port, clock);
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 0), 0x8000);
}

TEST_F(DriverFixture, EveryWaitLastsAtLeastOneMicrosecond) {
  // A word read is 56 steps of 1 us: chip select with the start bit, 11
  // command and 16 data pulses of two halves, deselect. The holds are kept
  // on absolute deadlines, so nothing is added to them.
  // The deselect's hold is the next command's to wait out.
  uint64_t start = clock.peek_ns();
  Read_One_Word_From_EEPRom(link, 3);
  EXPECT_EQ(clock.peek_ns() - start, 55u * 1000u);
  start = clock.peek_ns();
  Read_One_Word_From_EEPRom(link, 3);
  EXPECT_EQ(clock.peek_ns() - start, 56u * 1000u);

  // A write: 55 steps, the two 1 ms programming waits, and the first poll
  // sees ready; the deselect's hold is the next command's to wait out.
  start = clock.peek_ns();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 3, 0x1234), WriteResult::kReady);
  EXPECT_EQ(clock.peek_ns() - start, 1000u + 55u * 1000u + 2'000'000u);
}

// Every register access with the time it was made.
class TimedPort : public PortRegisters {
 public:
  explicit TimedPort(VirtualClock& clock) : clock_(clock) {}
  struct Access {
    PortEvent event;
    uint64_t time_ns;
  };
  void write_data(uint8_t v) override { accesses.push_back({{Kind::kData, v}, clock_.peek_ns()}); }
  void write_control(uint8_t v) override {
    accesses.push_back({{Kind::kControl, v}, clock_.peek_ns()});
  }
  uint8_t read_status() override {
    accesses.push_back({{Kind::kStatus, portbits::kDataOut}, clock_.peek_ns()});
    return portbits::kDataOut;
  }
  std::vector<Access> accesses;

 private:
  VirtualClock& clock_;
};

TEST(DriverTiming, DataInIsHeldOneWaitBeforeEachRisingEdge) {
  VirtualClock clock;
  TimedPort port(clock);
  Link link(port, clock);
  link.DataPortData = 0x00;
  EEPROM_write_enable(link);
  write_one_word_to_EEPROM(link, 5, 0x00FF);
  Read_One_Word_From_EEPRom(link, 5);
  // Data-in set-up: a rising edge never follows the data write that set
  // data-in at once; the chip needs 100-400 ns, the wait gives at least 1 us.
  uint64_t data_written = 0;
  int edges = 0;
  for (const TimedPort::Access& a : port.accesses) {
    if (a.event.kind == Kind::kData) data_written = a.time_ns;
    if (a.event.kind == Kind::kControl && a.event.value == portbits::kClockActive) {
      ++edges;
      EXPECT_GE(a.time_ns - data_written, 1000u) << "rising edge " << edges;
    }
  }
  EXPECT_EQ(edges, 11 + 27 + 27);
}

TEST_F(DriverFixture, ReadyPollGivesUpAfterFiftyMillisecondsThenWaitsForASlowCycle) {
  port.status_value = 0x00;  // busy for ever
  uint64_t start = clock.peek_ns();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 0, 0), WriteResult::kTimeout);
  uint64_t spent = clock.peek_ns() - start;
  // 2 ms of delays, the 50 ms poll, then 100 ms more for a chip that is
  // only slow, so that the EWDS after a time-out is not sent into its cycle.
  EXPECT_GE(spent, 152'000'000u);
  EXPECT_LT(spent, 153'000'000u);
  EXPECT_EQ(port.data_writes().back() & portbits::kChipSelect, 0);
}

}  // namespace
}  // namespace t726
