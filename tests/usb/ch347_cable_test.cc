// The CH347 cable against an emulated CH347T board: what it asks of the
// board when it opens and closes, the errors a technician gets, its pins,
// and the engine's wire: set as the chip needs it, every clock half at
// least 1 us, MISO never driven, chip select high only during commands
// (what every USB cable does alike is in usb_cable_test.cc).
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "cable/ch347_cable.h"
#include "cable/ch347_schedule.h"
#include "editor/command_keys.h"
#include "editor/session.h"
#include "eeprom/driver.h"
#include "eeprom/read_write.h"
#include "image/checksum.h"
#include "image/default_image.h"
#include "tests/e2e_tmux.h"
#include "tests/usb/emulated_board.h"
#include "tests/usb/emulated_ch347.h"
#include "tests/usb/held_clock.h"
#include "tests/usb/without_file_override.h"

namespace t726 {
namespace {

std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = uint16_t(0x5AC3 ^ (k * 0x0301));
  return words;
}

std::unique_ptr<Cable> Opened(Clock& clock, const PinMap& pins = kCh347DefaultPins, const std::string& device = "") {
  std::string error;
  std::unique_ptr<Cable> cable = OpenCh347Cable(device, pins, clock, &error);
  if (!cable) ADD_FAILURE() << error;
  return cable;
}

std::string WireProblems(const Ch347Counters& seen) {
  std::string problems;
  if (seen.mode != 0 || seen.divisor != 7 || seen.lsb_first || !seen.scs_active_high[0] || !seen.scs_active_high[1])
    problems += "engine misconfigured; ";
  if (seen.shortest_clock_half_ns < 1000) problems += "clock half " + std::to_string(seen.shortest_clock_half_ns) + " ns; ";
  if (seen.shortest_setup_ns < 1000) problems += "set-up " + std::to_string(seen.shortest_setup_ns) + " ns; ";
  if (seen.shortest_deselect_ns < 1000)
    problems += "deselected " + std::to_string(seen.shortest_deselect_ns) + " ns; ";
  if (seen.output_on_miso || seen.spi_pin_as_gpio) problems += "an SPI pin driven as a GPIO; ";
  if (seen.selected_outside) problems += "chip select high outside a command; ";
  if (seen.bad_frames) problems += std::to_string(seen.bad_frames) + " bad frames; ";
  return problems;
}

// The lines as the chip cares about them: MOSI keeps the engine's last
// bit, which the chip ignores while chip select is low.
int AtRest(int lines) { return lines < 0 || (lines & line::kChipSelect) ? lines : lines & ~line::kDataIn; }

struct OpenCase {
  const char* name;
  std::string device;
  UsbFaults faults;
  EmulatedCh347::Options options;
  std::vector<std::string> told;  // parts of the message, in order
};

EmulatedCh347::Options Product(uint16_t product) {
  EmulatedCh347::Options o;
  o.product = product;
  return o;
}
EmulatedCh347::Options Silent() {
  EmulatedCh347::Options o;
  o.answers_configuration = false;
  return o;
}
EmulatedCh347::Options ShortReplies() {
  EmulatedCh347::Options o;
  o.reply_bytes_off = -1;
  return o;
}

class Ch347OpenRefused : public ::testing::TestWithParam<OpenCase> {};

TEST_P(Ch347OpenRefused, SaysWhatToDoAndClocksNothing) {
  const OpenCase& c = GetParam();
  EmulatedCh347 emu(c.options);
  emu.set_faults(c.faults);
  MonotonicClock clock;
  std::string error;
  std::unique_ptr<Cable> cable;
  {
    std::optional<WithoutFileOverride> unprivileged;
    if (c.faults.no_access) unprivileged.emplace();
    cable = OpenCh347Cable(c.device, kCh347DefaultPins, clock, &error);
  }
  EXPECT_FALSE(cable);
  size_t at = 0;
  for (const std::string& part : c.told) {
    const size_t found = error.find(part, at);
    EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in: " << error;
    if (found != std::string::npos) at = found + part.size();
  }
  const Ch347Counters seen = emu.counters();
  EXPECT_FALSE(seen.claimed);
  EXPECT_EQ(seen.data_frames, 0) << "nothing clocked";
  EXPECT_EQ(seen.gpio_frames, 0) << "no pin driven";
  EXPECT_EQ(seen.driver_bound, c.faults.kernel_driver) << "a detached driver is given back";
  EXPECT_FALSE(seen.serial_detached);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ch347OpenRefused,
    ::testing::Values(
        OpenCase{"NoAnswerToTheConfiguration", "", {}, Silent(),
                 {"does not answer the SPI configuration", "mode 1"}},
        OpenCase{"ARepliesLengthIsWrong", "", {}, ShortReplies(),
                 {"answers the SPI configuration with 3 bytes, not 4", "mode 1"}},
        OpenCase{"InJtagMode", "", {}, Product(0x55DD),
                 {"No CH347 board found", "1a86:55db", "1a86:55dd", "mode 3", "mode switch", "mode 1"}},
        OpenCase{"InSerialMode", "", {}, Product(0x55DA), {"No CH347 board found", "mode 0", "mode 1"}},
        OpenCase{"ACh347f", "", {}, Product(0x55DE), {"No CH347 board found", "CH347F", "MISO", "CH347T"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Open: the engine set before anything else, chip select off, the access
// GPIOs idle from the first level they drive; only the vendor interface
// claimed, a driver bound to it detached and given back, the UART left to
// its driver. Close: idle lines, the interface released.
TEST(Ch347Open, SetsUpTheEngineAndLeavesTheBoardIdle) {
  {
    EmulatedCh347 emu;
    UsbFaults bound;
    bound.kernel_driver = true;
    emu.set_faults(bound);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock);
    ASSERT_TRUE(cable);
    Ch347Counters seen = emu.counters();
    EXPECT_EQ(seen.configurations, 1);
    EXPECT_TRUE(seen.claimed);
    EXPECT_FALSE(seen.driver_bound);
    EXPECT_EQ(seen.first_lines, line::kIdle);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 9), Pattern()[9]);
    EXPECT_EQ(link.lost, "");
    cable.reset();
    seen = emu.counters();
    EXPECT_EQ(AtRest(seen.lines), line::kIdle);
    EXPECT_FALSE(seen.claimed);
    EXPECT_TRUE(seen.driver_bound);
    EXPECT_FALSE(seen.claimed_other);
    EXPECT_FALSE(seen.serial_detached);
    EXPECT_EQ(WireProblems(seen), "");
  }
}

// The whole image written and read back through the driver, on either
// chip select and other access GPIOs, whichever bit of the configuration
// the engine takes for which chip select's polarity.
TEST(Ch347Play, WritesAndReadsTheImageOnTheEnginesWire) {
  struct Case {
    PinMap pins;
    int scs0_polarity_bit;
  } cases[] = {
      {kCh347DefaultPins, 7},
      {kCh347DefaultPins, 6},
      {PinMap{0, 1, kCh347NoGpio, 1, {3, 4}}, 7},
      {PinMap{0, 1, kCh347NoGpio, 1, {2, 7}}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cs=" + std::to_string(c.pins.cs) + " polarity bit " + std::to_string(c.scs0_polarity_bit));
    EmulatedCh347::Options options;
    options.pins = c.pins;
    options.scs0_polarity_bit = c.scs0_polarity_bit;
    EmulatedCh347 emu(options);
    MonotonicClock clock;
    auto cable = Opened(clock, c.pins);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    const std::vector<uint16_t> pattern = Pattern();
    Words image{};
    std::copy(pattern.begin(), pattern.end(), image.begin());
    std::string problem;
    ASSERT_EQ(Write(link, image, &problem), WriteStatus::kWritten) << problem;
    Words read{};
    EXPECT_EQ(ConfirmedRead(link, read), -1);
    EXPECT_EQ(std::vector<uint16_t>(read.begin(), read.end()), pattern);
    EXPECT_EQ(emu.words(), pattern);
    EXPECT_EQ(link.lost, "");
    EXPECT_FALSE(emu.write_enabled());
    EXPECT_EQ(cable->notice(), "");
    IdleCable(link);
    cable.reset();
    const Ch347Counters seen = emu.counters();
    EXPECT_EQ(WireProblems(seen), "");
    EXPECT_EQ(AtRest(seen.lines), line::kIdle);
  }
}

// A whole-chip read is the chip's sequential read and one word of it read
// again on its own, eight transfers; a chip that does not read
// sequentially is caught, read word by word from then on, and the
// technician is told.
TEST(Ch347Play, AWholeChipReadIsSequentialUnlessTheChipIsNot) {
  for (bool sequential : {true, false}) {
    SCOPED_TRACE(sequential ? "sequential" : "not sequential");
    EmulatedCh347::Options options;
    options.reads_sequentially = sequential;
    EmulatedCh347 emu(options);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    for (int pass = 0; pass < 2; ++pass) {
      emu.reset_counters();
      uint16_t words[128];
      ReadWords(link, 0, 128, words);
      EXPECT_EQ(std::vector<uint16_t>(words, words + 128), Pattern());
      const Ch347Counters seen = emu.counters();
      if (sequential) {
        EXPECT_EQ(seen.bulk_out + seen.bulk_in, 8) << "pass " << pass;
      } else if (pass == 1) {
        EXPECT_EQ(seen.bulk_out + seen.bulk_in, 128 * 4) << "every word on its own, no stream tried again";
      }
      EXPECT_EQ(WireProblems(seen), "");
    }
    if (sequential) EXPECT_EQ(cable->notice(), "");
    else EXPECT_NE(cable->notice().find("does not read sequentially"), std::string::npos) << cable->notice();
  }
}

// The emulated engine holds the cable to its configuration: a faster
// clock shows as short clock halves, and LSB first, chip select active low
// or mode 1 as words the chip never held.
TEST(Ch347Play, AWrongConfigurationShowsOnTheWire) {
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> tamper;
    bool words_wrong;
  } cases[] = {
      {"faster clock", [](std::vector<uint8_t>& f) { f[15] = 6 << 3; }, false},
      {"LSB first", [](std::vector<uint8_t>& f) { f[17] = 0x80; }, true},
      {"chip select active low", [](std::vector<uint8_t>& f) { f[24] = 0; }, true},
      {"mode 1", [](std::vector<uint8_t>& f) { f[11] = 1; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedCh347::Options options;
    options.tamper_configuration = c.tamper;
    EmulatedCh347 emu(options);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    uint16_t words[128];
    ReadWords(link, 0, 128, words);
    EXPECT_EQ(std::vector<uint16_t>(words, words + 128) != Pattern(), c.words_wrong);
    const Ch347Counters seen = emu.counters();
    if (!c.words_wrong) {
      EXPECT_LT(seen.shortest_clock_half_ns, 1000u);
    }
    EXPECT_NE(WireProblems(seen), "");
  }
}

// A word that flips between reads (a loose pager) is no chip that does not
// read on: that read goes word by word, nothing is said, the next read is
// sequential again.
TEST(Ch347Play, AFlakyWordIsNotTakenForAChipThatDoesNotReadOn) {
  EmulatedCh347 emu;
  emu.set_words(Pattern());
  emu.set_fault(PagerFault{PagerFault::Kind::kFlakyBit, 127, 3});
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  uint16_t words[128];
  ReadWords(link, 0, 128, words);
  EXPECT_EQ(cable->notice(), "");
  emu.reset_counters();
  emu.set_fault(PagerFault{});
  ReadWords(link, 0, 128, words);
  EXPECT_EQ(std::vector<uint16_t>(words, words + 128), Pattern());
  EXPECT_EQ(emu.counters().bulk_out + emu.counters().bulk_in, 8) << "sequential again";
}

// The technician hears when the chip had to be read word by word, and
// gets its words all the same.
TEST(Ch347Command, AChipThatDoesNotReadSequentiallyIsReadWordByWordAndSaidSo) {
  EmulatedCh347::Options options;
  options.reads_sequentially = false;
  EmulatedCh347 emu(options);
  Image image = DefaultImage();
  RefreshChecksums(image);
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = image.word(k);
  emu.set_words(words);
  TempDir dir;
  const e2e::RunResult r = e2e::RunCommand({T726_BINARY, "read", dir / "x.bin", "--cable", "ch347"});
  EXPECT_EQ(r.status, 0) << r.error_output;
  EXPECT_NE(r.error_output.find("t726prog: CH347 board: the chip does not read sequentially, so every word is "
                                "read on its own"),
            std::string::npos)
      << r.error_output;
  const std::string dump = e2e::ReadFile(dir / "x.bin").value_or("");
  ASSERT_EQ(dump.size(), 256u);
  for (int k = 0; k < 128; ++k)
    EXPECT_EQ(uint16_t(uint8_t(dump[size_t(2 * k)]) | uint8_t(dump[size_t(2 * k + 1)]) << 8), words[size_t(k)]);
}

// The editor says it on its message row with F2's result, once: the next
// F2 shows its own result alone.
TEST(Ch347Command, TheEditorSaysOnItsRowThatTheChipIsReadWordByWord) {
  EmulatedCh347::Options options;
  options.reads_sequentially = false;
  EmulatedCh347 emu(options);
  Image image = DefaultImage();
  RefreshChecksums(image);
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = image.word(k);
  emu.set_words(words);
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  Session s{screen, keys, files, clock, link};
  screen.window(1, 2, 80, 20);
  s.image = DefaultImage();
  const std::string rows[] = {
      "CH347 board: the chip does not read sequentially, so every word is... - read OK",
      "           Read from EEPROM.....   OK.",
  };
  for (const std::string& row : rows) {
    screen.gotoxy(10, 19);
    screen.stream("\r\n" + std::string(79, ' '));  // the key loop blanks the row
    ReadCommand(s);
    std::string shown = screen.row_text(21);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, row);
  }
  EXPECT_EQ(s.image.data, image.data);
}

// A chip that never comes ready: the poll reads MISO through the GPIOs for
// the driver's bounds and never clocks the busy chip.
TEST(Ch347Play, TheReadyPollReadsTheGpiosWithoutClocking) {
  EmulatedCh347 emu;
  emu.set_fault(PagerFault{PagerFault::Kind::kNeverReady});
  HeldClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(link);
  clock.hold();
  emu.reset_counters();
  const uint64_t start = clock.now_ns();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 4, 0x1234), WriteResult::kTimeout);
  const uint64_t took = clock.now_ns() - start;
  // The time-out's 50 ms and the grace poll's 100 ms, each to its end and
  // not past its last spacing, besides the 2 ms of programming waits.
  EXPECT_GE(took, 150'000'000u);
  EXPECT_LE(took, 152'000'000u + 2 * ch347_transport::kPollSpacingNs);
  const Ch347Counters seen = emu.counters();
  EXPECT_EQ(seen.clocks, 32u) << "the WRITE's clocks only";
  EXPECT_GE(uint64_t(seen.gpio_reads), 150'000'000u / ch347_transport::kPollSpacingNs)
      << "data-out read at every poll spacing";
}

// --pins takes the chip select and the access GPIOs, never the SPI pins.
TEST(Ch347Pins, OnlyTheChipSelectAndTheAccessGpiosMove) {
  const struct {
    const char* text;
    std::optional<PinMap> map;
    const char* told;
  } cases[] = {
      {"cs=1", PinMap{0, 1, kCh347NoGpio, 1, {6, 7}}, ""},
      {"acc=3+4", PinMap{0, 1, kCh347NoGpio, 0, {3, 4}}, ""},
      {"acc=7+6,cs=1", PinMap{0, 1, kCh347NoGpio, 1, {7, 6}}, ""},
      {"cs=1,acc=2+3", PinMap{0, 1, kCh347NoGpio, 1, {2, 3}}, ""},
      {"cs=2", std::nullopt, "cs is 0 or 1"},
      {"acc=0+6", std::nullopt, "GPIO0 is the CH347's SCK; the access lines can take GPIO 3, 4, 5, 6 and 7"},
      {"acc=6+1", std::nullopt, "GPIO1 is the CH347's MISO"},
      {"acc=2+6", std::nullopt, "GPIO2 is the chip select SCS0; the access lines can take GPIO 3, 4, 5, 6 and 7"},
      {"cs=1,acc=5+6", std::nullopt, "GPIO5 is the chip select SCS1; the access lines can take GPIO 2, 3, 4, 6 and 7"},
      {"acc=6+8", std::nullopt, "GPIO8 is not a CH347 GPIO"},
      {"acc=6+6", std::nullopt, "GPIO6 twice"},
      {"acc=6", std::nullopt, "two GPIOs joined by +"},
      {"sk=0,do=1,di=2,cs=3,acc=4+5", std::nullopt, "SPI pins are its own"},
      {"cs=0,cs=1", std::nullopt, "cs is given twice"},
      {"clk=1", std::nullopt, "is not cs=0, cs=1 or acc=N+M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PinMap map;
    std::string error;
    const bool ok = ParseCh347Pins(c.text, &map, &error);
    EXPECT_EQ(ok, c.map.has_value()) << error;
    if (c.map) EXPECT_EQ(map, *c.map);
    else EXPECT_NE(error.find(c.told), std::string::npos) << error;
  }
  const PinMap pins{0, 1, kCh347NoGpio, 1, {3, 4}};
  EXPECT_EQ(Ch347PinText(pins, CableLine::kChipSelect), "CH347 SCS1");
  EXPECT_EQ(Ch347PinText(pins, CableLine::kAccess), "CH347 GPIO3 and GPIO4");
  EXPECT_EQ(Ch347PinText(pins, CableLine::kDataOut), "CH347 MISO");
}

}  // namespace
}  // namespace t726
