// The FTDI cable against an emulated FT232R: what it asks of the chip when it
// opens and closes, the errors a technician gets, its pins and its FIFOs
// (what every USB cable does alike is in usb_cable_test.cc).
#include <gtest/gtest.h>

#include <optional>

#include "eeprom/driver.h"
#include "cable/ftdi_cable.h"
#include "tests/usb/emulated_ft232r.h"
#include "tests/usb/without_file_override.h"

namespace t726 {
namespace {

std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = uint16_t(0xA5C3 ^ (k * 0x0107));
  return words;
}

// The cable opened on the emulated chip; null with a test failure when it
// cannot be.
std::unique_ptr<Cable> Opened(Clock& clock, const std::string& device = "",
                              const PinMap& pins = kFtdiDefaultPins) {
  std::string error;
  std::unique_ptr<Cable> cable = OpenFtdiCable(device, pins, clock, &error);
  if (!cable) ADD_FAILURE() << error;
  return cable;
}

struct OpenCase {
  const char* name;
  std::string device;
  Ft232rFaults faults;
  std::vector<std::string> told;  // parts of the message, in order
};

class FtdiOpenRefused : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FtdiOpenRefused, SaysWhatToDoAndHoldsNothing) {
  const OpenCase& c = GetParam();
  EmulatedFt232r emu;
  emu.set_faults(c.faults);
  MonotonicClock clock;
  std::string error;
  std::unique_ptr<Cable> cable;
  {
    std::optional<WithoutFileOverride> unprivileged;
    if (c.faults.no_access) unprivileged.emplace();
    cable = OpenFtdiCable(c.device, kFtdiDefaultPins, clock, &error);
  }
  EXPECT_FALSE(cable);
  size_t at = 0;
  for (const std::string& part : c.told) {
    const size_t found = error.find(part, at);
    EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in: " << error;
    if (found != std::string::npos) at = found + part.size();
  }
  const Ft232rCounters seen = emu.counters();
  EXPECT_FALSE(seen.claimed);
  EXPECT_FALSE(seen.bitbang);
}

Ft232rFaults Claimed() {
  Ft232rFaults f;
  f.claimed_elsewhere = true;
  return f;
}
Ft232rFaults StuckDriver() {
  Ft232rFaults f;
  f.kernel_driver = true;
  f.detach_fails = true;
  return f;
}
Ft232rFaults NoAccess() {
  Ft232rFaults f;
  f.no_access = true;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtdiOpenRefused,
    ::testing::Values(
        OpenCase{"OtherSerial", "s:0x0403:0x6001:NOSUCH", {},
                 {"No FTDI cable at s:0x0403:0x6001:NOSUCH", "lsusb"}},
        OpenCase{"OtherAddress", "d:001/009", {}, {"No FTDI cable at d:001/009", "lsusb"}},
        OpenCase{"SecondOfOne", "i:0x0403:0x6001:1", {}, {"No FTDI cable at"}},
        OpenCase{"OtherProduct", "i:0x0403:0x6014", {}, {"No FTDI cable at"}},
        OpenCase{"NotADeviceString", "usb0", {}, {"\"usb0\" not understood", "d:BUS/DEV"}},
        OpenCase{"HeldByAnotherProgram", "", Claimed(), {"in use by another program"}},
        OpenCase{"HeldByTheSerialDriver", "", StuckDriver(),
                 {"ftdi_sio", "could not be detached", "rmmod ftdi_sio"}},
        OpenCase{"NoPermission", "", NoAccess(),
                 {"No access", "/dev/bus/usb/001/002", "60-t726prog.rules", "plugdev"}},
        OpenCase{"NoPermissionToReadTheSerial", "s:0x0403:0x6001:T726EMU1", NoAccess(),
                 {"No access", "60-t726prog.rules", "plugdev"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FtdiOpen, NoCableOnTheBusNamesWhatToLookFor) {
  EmptyUsbBus bus;
  MonotonicClock clock;
  std::string error;
  EXPECT_FALSE(OpenFtdiCable("", kFtdiDefaultPins, clock, &error));
  EXPECT_NE(error.find("No FTDI cable found"), std::string::npos) << error;
  EXPECT_NE(error.find("lsusb"), std::string::npos) << error;
}

TEST(FtdiOpen, AnUnsupportedChipIsRefusedByName) {
  EmulatedFt232r::Options options;
  options.bcd_device = 0x0800;  // an FT4232H answering on the FT232R's id
  EmulatedFt232r emu(options);
  MonotonicClock clock;
  std::string error;
  EXPECT_FALSE(OpenFtdiCable("", kFtdiDefaultPins, clock, &error));
  EXPECT_NE(error.find("FT232R, FT232H or FT2232H"), std::string::npos) << error;
  EXPECT_FALSE(emu.counters().claimed);
}

// Every device string libftdi takes finds the cable; the serial driver, when
// bound, is detached first.
TEST(FtdiOpen, EveryFormOfDeviceStringFindsTheCable) {
  for (const char* device : {"", "i:0x0403:0x6001", "i:1027:24577", "i:0x0403:0x6001:0",
                             "s:0x0403:0x6001:T726EMU1", "d:001/002", "d:1/2"}) {
    SCOPED_TRACE(device);
    EmulatedFt232r emu;
    Ft232rFaults bound;
    bound.kernel_driver = true;
    emu.set_faults(bound);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock, device);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 9), Pattern()[9]);
    EXPECT_EQ(link.lost, "");
  }
}

// The FT232H and the FT2232H (its channel A) are driven as the FT232R is;
// the chip type comes from the device's release number.
TEST(FtdiOpen, DrivesTheFt232hAndTheFt2232hToo) {
  for (uint16_t release : {uint16_t(0x0900), uint16_t(0x0700)}) {
    SCOPED_TRACE(release);
    EmulatedFt232r::Options options;
    options.bcd_device = release;
    EmulatedFt232r emu(options);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 42), Pattern()[42]);
    EXPECT_EQ(link.lost, "");
  }
}

// Open: latency timer 1 ms, synchronous bit-bang with data-out the one
// input, the lines idle in the very first byte. Close: bit mode reset and
// the interface released.
TEST(FtdiOpen, SetsUpTheChipAndLeavesItAsItWas) {
  EmulatedFt232r emu;
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Ft232rCounters seen = emu.counters();
  EXPECT_EQ(seen.latency_ms, 1);
  EXPECT_EQ(seen.bitmode, 0x0400 | 0x3D);  // D0, D2-D5 out; D1 (data-out) in
  EXPECT_TRUE(seen.bitbang);
  EXPECT_TRUE(seen.claimed);
  EXPECT_EQ(seen.first_lines, line::kIdle);
  Link link(*cable, clock);
  Read_One_Word_From_EEPRom(link, 0);
  cable.reset();
  seen = emu.counters();
  EXPECT_FALSE(seen.bitbang);
  EXPECT_FALSE(seen.claimed);
  EXPECT_FALSE(seen.output_on_data_out);
}

// The pins follow the map: the same read over a cable wired differently.
TEST(FtdiPlay, FollowsThePinMap) {
  EmulatedFt232r::Options options;
  options.pins = PinMap{7, 6, 5, 4, {1, 0}};
  EmulatedFt232r emu(options);
  emu.set_words(Pattern());
  MonotonicClock clock;
  auto cable = Opened(clock, "", options.pins);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 77), Pattern()[77]);
  EXPECT_FALSE(emu.counters().output_on_data_out);
}

// The whole image written and read back through the driver, on a chip that
// plays four times faster than libftdi's rate: every level held long
// enough, the FIFOs never overrun, the chip write-disabled at the end.
TEST(FtdiPlay, WritesAndReadsTheImageWithinTheChipsLimits) {
  EmulatedFt232r emu;
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  const std::vector<uint16_t> pattern = Pattern();
  EEPROM_write_enable(link);
  for (int k = 0; k < 128; ++k)
    ASSERT_EQ(write_one_word_to_EEPROM(link, uint16_t(k), pattern[size_t(k)]), WriteResult::kReady) << k;
  EEPROM_write_disable(link);
  uint16_t words[128];
  ReadWords(link, 0, 128, words);
  EXPECT_EQ(std::vector<uint16_t>(words, words + 128), pattern);
  EXPECT_EQ(emu.words(), pattern);
  EXPECT_EQ(link.lost, "");

  const Ft232rCounters seen = emu.counters();
  EXPECT_FALSE(seen.stalled);
  EXPECT_LE(seen.largest_out, int(ftdi_timing::kMostOut));
  EXPECT_LE(seen.most_unread, int(ftdi_timing::kMostUnread));
  EXPECT_GE(seen.shortest_clock_half_ns, 1000u);
  EXPECT_GE(seen.shortest_setup_ns, 1000u);
  EXPECT_FALSE(emu.write_enabled());
}

// Pulled after every number of transfers from the opening on: whatever
// stops, the message says what happened, never libftdi's "all fine".
TEST(FtdiPlay, APulledCableIsNamedInWordsThatSayWhatHappened) {
  for (int after = 0; after < 24; ++after) {
    SCOPED_TRACE(after);
    EmulatedFt232r emu;
    Ft232rFaults pulled;
    pulled.pulled_after_transfers = after;
    emu.set_faults(pulled);
    MonotonicClock clock;
    std::string error;
    auto cable = OpenFtdiCable("", kFtdiDefaultPins, clock, &error);
    std::string message = error;
    if (cable) {
      Link link(*cable, clock);
      uint16_t words[16];
      ReadWords(link, 0, 16, words);
      message = link.lost;
    }
    if (message.empty()) continue;
    EXPECT_EQ(message.find("all fine"), std::string::npos) << message;
    EXPECT_NE(message.find("FTDI cable"), std::string::npos) << message;
  }
}

// With reads that come back late, the samples pile up
// in the chip: the cable never has more bytes out than its read FIFO holds
// samples, so no byte finds it full (and a count off by one is caught).
TEST(FtdiPlay, TheReadFifoNeverOverflowsWhenReadsComeLate) {
  EmulatedFt232r::Options options;
  options.slow_reads = true;
  EmulatedFt232r emu(options);
  emu.set_words(Pattern());
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  emu.reset_counters();
  const std::vector<uint16_t> pattern = Pattern();
  uint16_t words[32];
  ReadWords(link, 0, 32, words);
  EXPECT_TRUE(std::equal(words, words + 32, pattern.begin()));
  const Ft232rCounters seen = emu.counters();
  EXPECT_FALSE(seen.stalled);
  EXPECT_EQ(seen.most_unread, int(ftdi_timing::kMostUnread)) << "the FIFO was filled, not overfilled";
}

// The chip moves data-out up to 2 us after the rising clock edge (the
// emulation's default, the family's longest at its lowest supply): the
// cable samples late enough in the low half to read it, and a chip slower
// than the whole pulse is read wrong, so the emulation's delay is real.
TEST(FtdiPlay, DataOutIsSampledAfterTheChipsOutputDelay) {
  const struct {
    uint64_t delay_ns;
    bool read_right;
  } cases[] = {{2'000, true}, {3'000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay_ns);
    EmulatedFt232r::Options options;
    options.data_out_delay_ns = c.delay_ns;
    EmulatedFt232r emu(options);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock);
    ASSERT_TRUE(cable);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    const std::vector<uint16_t> pattern = Pattern();
    uint16_t words[8];
    ReadWords(link, 40, 8, words);
    EXPECT_EQ(std::equal(words, words + 8, pattern.begin() + 40), c.read_right);
  }
}

}  // namespace
}  // namespace t726
