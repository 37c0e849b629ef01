// The CH341A cable against an emulated CH341A board: what it asks of the
// chip when it opens and closes, the errors a technician gets, its pins and
// the UIO stream on the wire (what every USB cable does alike is in
// usb_cable_test.cc).
#include <gtest/gtest.h>

#include <optional>

#include "cable/ch341a_cable.h"
#include "cable/ch341a_schedule.h"
#include "eeprom/driver.h"
#include "tests/usb/emulated_ch341a.h"
#include "tests/usb/without_file_override.h"

namespace t726 {
namespace {

std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = uint16_t(0x5AC3 ^ (k * 0x0301));
  return words;
}

std::unique_ptr<Cable> Opened(Clock& clock, const std::string& device = "",
                              const PinMap& pins = kCh341aDefaultPins) {
  std::string error;
  std::unique_ptr<Cable> cable = OpenCh341aCable(device, pins, clock, &error);
  if (!cable) ADD_FAILURE() << error;
  return cable;
}

struct OpenCase {
  const char* name;
  std::string device;
  UsbFaults faults;
  bool answers_version;
  std::vector<std::string> told;  // parts of the message, in order
};

class Ch341aOpenRefused : public ::testing::TestWithParam<OpenCase> {};

TEST_P(Ch341aOpenRefused, SaysWhatToDoAndDrivesNothing) {
  const OpenCase& c = GetParam();
  EmulatedCh341a::Options options;
  options.answers_version = c.answers_version;
  EmulatedCh341a emu(options);
  emu.set_faults(c.faults);
  MonotonicClock clock;
  std::string error;
  std::unique_ptr<Cable> cable;
  {
    std::optional<WithoutFileOverride> unprivileged;
    if (c.faults.no_access) unprivileged.emplace();
    cable = OpenCh341aCable(c.device, kCh341aDefaultPins, clock, &error);
  }
  EXPECT_FALSE(cable);
  size_t at = 0;
  for (const std::string& part : c.told) {
    const size_t found = error.find(part, at);
    EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in: " << error;
    if (found != std::string::npos) at = found + part.size();
  }
  const Ch341aCounters seen = emu.counters();
  EXPECT_FALSE(seen.claimed);
  EXPECT_EQ(seen.packets, 0) << "nothing went out on the pins";
  EXPECT_EQ(seen.driver_bound, c.faults.kernel_driver) << "a detached driver is given back";
}

UsbFaults Claimed() {
  UsbFaults f;
  f.claimed_elsewhere = true;
  return f;
}
UsbFaults StuckDriver() {
  UsbFaults f;
  f.kernel_driver = true;
  f.detach_fails = true;
  return f;
}
UsbFaults NoAccess() {
  UsbFaults f;
  f.no_access = true;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ch341aOpenRefused,
    ::testing::Values(
        OpenCase{"OtherAddress", "d:001/009", {}, true, {"No CH341A board at d:001/009", "lsusb"}},
        OpenCase{"SecondOfOne", "2", {}, true, {"No CH341A board number 2", "1 plugged in"}},
        OpenCase{"NumberZero", "0", {}, true, {"\"0\" not understood", "1 for the first"}},
        OpenCase{"NotADeviceString", "usb0", {}, true, {"\"usb0\" not understood", "d:BUS/DEV"}},
        OpenCase{"HeldByAnotherProgram", "", Claimed(), true, {"in use by another program"}},
        OpenCase{"HeldByAKernelDriver", "", StuckDriver(), true,
                 {"kernel driver", "could not be detached", "lsusb -t"}},
        OpenCase{"NoPermission", "", NoAccess(), true,
                 {"No access", "/dev/bus/usb/001/003", "60-t726prog.rules", "plugdev"}},
        OpenCase{"NoVersion", "", {}, false, {"does not answer the version request", "programmer mode"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Ch341aOpen, NoBoardOnTheBusNamesWhatToLookFor) {
  EmptyUsbBus bus;
  MonotonicClock clock;
  std::string error;
  EXPECT_FALSE(OpenCh341aCable("", kCh341aDefaultPins, clock, &error));
  EXPECT_NE(error.find("No CH341A board found"), std::string::npos) << error;
  EXPECT_NE(error.find("1a86:5512"), std::string::npos) << error;
}

// Every way of naming the board finds it; a kernel driver bound to it is
// detached for the command and given back after.
TEST(Ch341aOpen, EveryFormOfDeviceFindsTheBoardAndAKernelDriverIsGivenBack) {
  for (const char* device : {"", "1", "d:001/003", "d:1/3"}) {
    SCOPED_TRACE(device);
    EmulatedCh341a emu;
    UsbFaults bound;
    bound.kernel_driver = true;
    emu.set_faults(bound);
    emu.set_words(Pattern());
    MonotonicClock clock;
    auto cable = Opened(clock, device);
    ASSERT_TRUE(cable);
    EXPECT_FALSE(emu.counters().driver_bound);
    Link link(*cable, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 9), Pattern()[9]);
    EXPECT_EQ(link.lost, "");
    cable.reset();
    EXPECT_TRUE(emu.counters().driver_bound);
  }
}

// Open: the version asked, the pins idle from the first level they drive,
// D0-D5 set as the wiring needs. Close: idle lines, the interface released.
TEST(Ch341aOpen, SetsUpTheBoardAndLeavesItIdle) {
  EmulatedCh341a emu;
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Ch341aCounters seen = emu.counters();
  EXPECT_EQ(seen.version_requests, 1);
  EXPECT_TRUE(seen.claimed);
  EXPECT_EQ(seen.first_lines, line::kIdle);
  EXPECT_EQ(seen.directions, 0x2F);  // D0-D3 and D5 out; D4 unused, D7 read
  Link link(*cable, clock);
  EEPROM_write_enable(link);
  cable.reset();
  seen = emu.counters();
  EXPECT_EQ(seen.lines, line::kIdle);
  EXPECT_FALSE(seen.claimed);
  EXPECT_FALSE(seen.output_on_data_out);
  EXPECT_EQ(seen.bad_packets, 0);
  EXPECT_EQ(seen.bad_subcommands, 0);
}

TEST(Ch341aPlay, FollowsThePinMap) {
  EmulatedCh341a::Options options;
  options.pins = PinMap{0, 6, 1, 2, {5, 4}};
  EmulatedCh341a emu(options);
  emu.set_words(Pattern());
  MonotonicClock clock;
  auto cable = Opened(clock, "", options.pins);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 77), Pattern()[77]);
  EXPECT_FALSE(emu.counters().output_on_data_out);
}

TEST(Ch341aPins, OnlyD0ToD5DriveAndTheMessageNamesThem) {
  EXPECT_EQ(Ch341aPinsProblem(kCh341aDefaultPins), "");
  const std::pair<PinMap, const char*> refused[] = {
      {PinMap{6, 7, 5, 0, {1, 2}}, "sk=6 cannot drive"},
      {PinMap{3, 5, 7, 0, {1, 2}}, "di=7 cannot drive"},
      {PinMap{3, 7, 5, 0, {1, 6}}, "acc=6 cannot drive"},
  };
  for (const auto& [pins, told] : refused) {
    const std::string why = Ch341aPinsProblem(pins);
    EXPECT_NE(why.find(told), std::string::npos) << why;
    EXPECT_NE(why.find("D0-D5"), std::string::npos) << why;
    MonotonicClock clock;
    std::string error;
    EXPECT_FALSE(OpenCh341aCable("", pins, clock, &error));
    EXPECT_EQ(error, why);
  }
}

// The whole image written and read back through the driver: every packet
// a whole UIO stream, every level held its least time on the chip's own
// clock, no reply left without an IN transfer waiting for it.
TEST(Ch341aPlay, WritesAndReadsTheImageWithinTheChipsLimits) {
  EmulatedCh341a emu;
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

  const Ch341aCounters seen = emu.counters();
  EXPECT_FALSE(seen.stalled);
  EXPECT_EQ(seen.bad_packets, 0);
  EXPECT_EQ(seen.bad_subcommands, 0);
  EXPECT_EQ(seen.largest_out % 32, 0);
  EXPECT_GE(seen.shortest_clock_half_ns, 1000u);
  EXPECT_GE(seen.shortest_setup_ns, 1000u);
  EXPECT_GE(seen.shortest_sample_ns, 1000u);
  EXPECT_FALSE(emu.write_enabled());
}

// A chip that never comes ready: the poll's samples span the driver's
// bound on the chip's own time, not on the host's.
TEST(Ch341aPlay, TheReadyPollIsBoundOnTheWire) {
  EmulatedCh341a emu;
  emu.set_fault(PagerFault{PagerFault::Kind::kNeverReady});
  MonotonicClock clock;
  auto cable = Opened(clock);
  ASSERT_TRUE(cable);
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(link);
  emu.reset_counters();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 4, 0x1234), WriteResult::kTimeout);
  EXPECT_GE(emu.counters().wire_ns, 150'000'000u);
  EXPECT_LT(emu.counters().wire_ns, 200'000'000u);
}

}  // namespace
}  // namespace t726
