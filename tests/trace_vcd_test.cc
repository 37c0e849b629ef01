#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "eeprom/driver.h"
#include "cable/port_cable.h"
#include "cable/recording_port.h"
#include "cable/vcd_trace.h"
#include "cable/virtual_pager.h"
#include "tests/sigrok_trace.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

// A pager behind a tracing port writing into memory.
struct TraceFixture : ::testing::Test {
  VirtualClock clock;
  VirtualPager* pager = nullptr;
  std::ostringstream* text = nullptr;
  std::unique_ptr<TracingCable> trace;
  std::unique_ptr<Link> link;

  void SetUp() override {
    auto owned_pager = std::make_unique<VirtualPager>(clock);
    pager = owned_pager.get();
    auto out = std::make_unique<std::ostringstream>();
    text = out.get();
    trace = std::make_unique<TracingCable>(std::make_unique<PortCable>(std::move(owned_pager), clock), clock,
                                           std::move(out));
    link = std::make_unique<Link>(*trace, clock);
  }
  std::vector<VcdChange> Changes() {
    trace->Flush();
    std::istringstream in(text->str());
    return ReadVcdChanges(in);
  }
};

// What a Microwire analyser makes of the trace: data-in taken at each
// rising clock edge and data-out at each falling edge, while selected.
struct Decoded {
  std::string si, so;
};
Decoded Decode(const std::vector<VcdChange>& changes) {
  std::map<std::string, char> line;
  Decoded d;
  for (const VcdChange& c : changes) {
    char before = line[c.wire];
    line[c.wire] = c.value;
    if (c.wire != "sk" || line["cs"] != '1' || before == c.value) continue;
    if (c.value == '1') d.si += line["si"];
    if (c.value == '0') d.so += line["so"];
  }
  return d;
}

TEST_F(TraceFixture, HeaderAndInitialValues) {
  IdleCable(*link);
  const std::string vcd = text->str();
  EXPECT_NE(vcd.find("$timescale 1 ns $end"), std::string::npos);
  for (const char* var : {"1 ! cs $end", "1 \" sk $end", "1 # si $end", "1 $ so $end",
                          "1 % access4 $end", "1 & access5 $end"})
    EXPECT_NE(vcd.find(std::string("$var wire ") + var), std::string::npos) << var;
  EXPECT_NE(vcd.find("$enddefinitions $end\n#0\n$dumpvars\n"), std::string::npos);

  std::vector<VcdChange> changes = Changes();
  // Everything unknown at first, then the idle state at time 0.
  std::map<std::string, char> at_zero;
  for (const VcdChange& c : changes) {
    EXPECT_EQ(c.time_ns, 0u);
    at_zero[c.wire] = c.value;
  }
  EXPECT_EQ(at_zero, (std::map<std::string, char>{{"cs", '0'}, {"sk", '0'}, {"si", '0'},
                                                   {"so", 'x'}, {"access4", '1'},
                                                   {"access5", '1'}}));
}

TEST_F(TraceFixture, EachDataRegisterBitIsItsOwnWire) {
  struct Case {
    uint8_t data;
    std::map<std::string, char> lines;  // cs, si, access4, access5
  };
  const Case cases[] = {
      {0x01, {{"cs", '1'}, {"si", '0'}, {"access4", '0'}, {"access5", '0'}}},
      {0x02, {{"cs", '0'}, {"si", '1'}, {"access4", '0'}, {"access5", '0'}}},
      {0x04, {{"cs", '0'}, {"si", '0'}, {"access4", '1'}, {"access5", '0'}}},
      {0x08, {{"cs", '0'}, {"si", '0'}, {"access4", '0'}, {"access5", '1'}}},
      {0xF0, {{"cs", '0'}, {"si", '0'}, {"access4", '0'}, {"access5", '0'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.data));
    WriteDataPort(*link, c.data);
    std::map<std::string, char> lines;
    for (const VcdChange& change : Changes())
      if (change.wire != "sk" && change.wire != "so") lines[change.wire] = change.value;
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(TraceFixture, ReadDecodesAsTheChipSentIt) {
  pager->words()[5] = 0x8001;
  WriteDataPort(*link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EXPECT_EQ(Read_One_Word_From_EEPRom(*link, 5), 0x8001);
  Decoded d = Decode(Changes());
  ASSERT_EQ(d.si.size(), 27u);
  EXPECT_EQ(d.si.substr(0, 11), "11000000101");
  // Data-out at the falling edges of the 16 data pulses is the word, bit 15
  // first: the trace puts each bit where the chip drove it.
  EXPECT_EQ(d.so.substr(11), "1000000000000001");
}

TEST_F(TraceFixture, TimesAreNanosecondsFromTheFirstAccess) {
  clock.advance_ns(123456789);
  WriteDataPort(*link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(*link);
  std::vector<VcdChange> changes = Changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().time_ns, 0u);
  // The hand-over, chip select with the start bit, 11 pulses of two 1 us
  // halves (each low half carrying the next bit), then chip select falls.
  EXPECT_EQ(changes.back().wire, "cs");
  EXPECT_EQ(changes.back().time_ns, kPagerHandOverNs + 23'000u);
  uint64_t last = 0;
  for (const VcdChange& c : changes) {
    EXPECT_GE(c.time_ns, last);
    last = c.time_ns;
  }
}

TEST_F(TraceFixture, ReadyPollShowsBusyThenReadyWhereItWasSeen) {
  WriteDataPort(*link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(*link);
  ASSERT_EQ(write_one_word_to_EEPROM(*link, 1, 0x0000), WriteResult::kReady);
  std::vector<VcdChange> changes = Changes();
  uint64_t busy = 0, ready = 0;
  for (const VcdChange& c : changes) {
    if (c.wire != "so") continue;
    if (c.value == '0') busy = c.time_ns;
    if (c.value == '1' && busy) ready = c.time_ns;
  }
  // Programming takes 3 ms from chip select falling; the poll starts 2 ms on.
  EXPECT_GT(ready, busy);
  EXPECT_GE(ready - busy, 900'000u);
}

// A cable that puts a whole sequence out at once and reports no times, as a
// USB cable does: every data-out sample high, ready 5 us into a poll.
class BatchCable : public Cable {
 public:
  void play(std::span<const LineStep> steps, PlayResult& result) override {
    for (size_t i = 0; i < steps.size(); ++i) {
      const LineStep& step = steps[i];
      if (step.kind == LineStep::Kind::kUntilReady) {
        result.samples.push_back(true);
        const bool after_poll = i > 0 && steps[i - 1].kind == LineStep::Kind::kUntilReady;
        result.waited_ns.push_back(after_poll ? 0 : 5000);
      } else if (step.sample) {
        result.samples.push_back(true);
      }
    }
  }
};

TEST(TraceOfAnyCable, StepsLieAtTheirHoldsWhenTheCableGivesNoTimes) {
  VirtualClock clock;
  auto out = std::make_unique<std::ostringstream>();
  std::ostringstream* text = out.get();
  TracingCable trace(std::make_unique<BatchCable>(), clock, std::move(out));
  Link link(trace, clock);
  link.DataPortData = 0x00;
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 3), 0xFFFF);
  EXPECT_EQ(write_one_word_to_EEPROM(link, 3, 0x0000), WriteResult::kReady);
  trace.Flush();
  std::istringstream in(text->str());
  const std::vector<VcdChange> changes = ReadVcdChanges(in);
  const Decoded d = Decode(changes);
  EXPECT_EQ(d.si.substr(0, 11), "11000000011");
  EXPECT_EQ(d.so.substr(11, 16), std::string(16, '1'));
  // The read: 56 steps of 1 us. Then the write, whose ready poll shows busy
  // from its start and ready 5 us on, 2 ms after the data's last bit.
  uint64_t busy = 0, ready = 0;
  for (const VcdChange& c : changes) {
    if (c.wire == "so" && c.value == '0') busy = c.time_ns;
    if (c.wire == "so" && c.value == '1' && busy) ready = c.time_ns;
  }
  EXPECT_EQ(busy, 56'000u + 55'000u + 2'000'000u);
  EXPECT_EQ(ready - busy, 5'000u);
}

TEST(TraceFile, AFullDiskIsReportedNotHidden) {
  VirtualClock clock;
  std::string error;
  std::unique_ptr<std::ostream> file = TracingCable::CreateFile("/dev/full", &error);
  ASSERT_NE(file, nullptr) << error;
  TracingCable trace(std::make_unique<PortCable>(std::make_unique<VirtualPager>(clock), clock), clock,
                     std::move(file), "/dev/full");
  Link link(trace, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  for (uint8_t k = 0; k < 128; ++k) Read_One_Word_From_EEPRom(link, k);
  trace.sync();
  EXPECT_EQ(trace.write_problem(),
            "trace /dev/full: cannot write (No space left on device) - the trace is incomplete");
}

// A FIFO would hold the program in open() until a reader came; it is
// refused at once, with or without a reader, and so is a directory. Devices
// that take writes at once (/dev/null) are kept.
TEST(TraceFile, OnlyAPlainFileOrACharacterDeviceIsTaken) {
  const TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path dir = temp.path();
  const std::string fifo = dir / "trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = "not a regular file; a trace is written into a plain file";
  std::string error;
  EXPECT_EQ(TracingCable::CreateFile(fifo, &error), nullptr);
  EXPECT_EQ(error, "Cannot create the trace file " + fifo + ": " + refused);
  {
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    error.clear();
    EXPECT_EQ(TracingCable::CreateFile(fifo, &error), nullptr);
    EXPECT_NE(error.find(refused), std::string::npos) << error;
    close(reader);
  }
  error.clear();
  EXPECT_EQ(TracingCable::CreateFile(dir, &error), nullptr);
  EXPECT_NE(error.find(dir.string()), std::string::npos) << error;

  const std::string plain = dir / "trace.vcd";
  std::ofstream(plain) << "an older trace";
  EXPECT_NE(TracingCable::CreateFile(plain, &error), nullptr) << error;
  EXPECT_EQ(std::filesystem::file_size(plain), 0u) << "replaced at every start";
  EXPECT_NE(TracingCable::CreateFile("/dev/null", &error), nullptr) << error;
}

// Forwards to a cable but keeps its step times to itself, as a USB cable
// that plays whole sequences at once does.
class UntimedCable : public Cable {
 public:
  explicit UntimedCable(std::unique_ptr<Cable> inner) : inner_(std::move(inner)) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override {
    const size_t timed = result.started_ns.size();
    inner_->play(steps, result);
    result.started_ns.resize(timed);
  }

 private:
  std::unique_ptr<Cable> inner_;
};

// Optional: sigrok's own decoders read the trace, when sigrok-cli is here,
// whether the cable timed its steps or the trace placed them at their holds.
TEST(TraceOfAnyCable, SigrokDecodesReadAndWrite) {
  if (!sigrok::Available()) GTEST_SKIP() << "sigrok-cli not installed";
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "a cable that times its steps" : "a cable that does not");
    VirtualClock clock;
    auto owned_pager = std::make_unique<VirtualPager>(clock);
    owned_pager->words()[5] = 0x1234;
    std::unique_ptr<Cable> cable = std::make_unique<PortCable>(std::move(owned_pager), clock);
    if (!timed) cable = std::make_unique<UntimedCable>(std::move(cable));
    const std::string output = sigrok::DecodedReadAndWrite(std::move(cable), clock);
    for (const char* part : sigrok::kReadAndWriteParts)
      EXPECT_NE(output.find(part), std::string::npos) << part << " in:\n" << output;
  }
}

}  // namespace
}  // namespace t726
