// The FTDI cable against an emulated FT232R: what it asks of the chip when it
// opens and closes, the errors a technician gets, and a cable pulled in the
// middle of a command.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/ftdi_cable.h"
#include "tests/usb/emulated_ft232r.h"

namespace t726 {
namespace {

// Chip select, a READ of `address` and its 16 data bits, chip select low.
std::vector<LineStep> ReadWord(int address) {
  std::vector<LineStep> steps;
  auto hold = [&](uint8_t lines, bool sample = false) {
    steps.push_back({LineStep::Kind::kHold, lines, sample, 1000});
  };
  const uint8_t cs = line::kChipSelect;
  hold(cs);
  const int command = 0x600 | address;
  for (int bit = 10; bit >= 0; --bit) {
    const uint8_t di = ((command >> bit) & 1) ? line::kDataIn : 0;
    hold(cs | di);
    hold(cs | di | line::kClock);
  }
  hold(cs);
  for (int i = 0; i < 16; ++i) {
    hold(cs | line::kClock);
    hold(cs, true);
  }
  hold(0);
  return steps;
}

uint16_t Word(const std::vector<bool>& samples, size_t first) {
  uint16_t w = 0;
  for (size_t i = first; i < first + 16; ++i) w = uint16_t(w << 1 | samples[i]);
  return w;
}

std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = uint16_t(0xA5C3 ^ (k * 0x0107));
  return words;
}

// Root opens any device node; the permission test takes that away from
// this thread for its lifetime (effective set only, so it comes back).
class WithoutFileOverride {
 public:
  WithoutFileOverride() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutFileOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
};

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
    [](const auto& info) { return std::string(info.param.name); });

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
    std::string error;
    auto cable = OpenFtdiCable(device, kFtdiDefaultPins, clock, &error);
    ASSERT_TRUE(cable) << error;
    PlayResult result;
    cable->play(ReadWord(9), result);
    ASSERT_EQ(result.samples.size(), 16u) << result.lost;
    EXPECT_EQ(Word(result.samples, 0), Pattern()[9]);
  }
}

// Open: latency timer 1 ms, synchronous bit-bang with data-out the one
// input, the lines idle in the very first byte. Close: bit mode reset and
// the interface released.
TEST(FtdiOpen, SetsUpTheChipAndLeavesItAsItWas) {
  EmulatedFt232r emu;
  MonotonicClock clock;
  std::string error;
  auto cable = OpenFtdiCable("", kFtdiDefaultPins, clock, &error);
  ASSERT_TRUE(cable) << error;
  Ft232rCounters seen = emu.counters();
  EXPECT_EQ(seen.latency_ms, 1);
  EXPECT_EQ(seen.bitmode, 0x0400 | 0x3D);  // D0, D2-D5 out; D1 (data-out) in
  EXPECT_TRUE(seen.bitbang);
  EXPECT_TRUE(seen.claimed);
  EXPECT_EQ(seen.first_lines, line::kIdle);
  PlayResult result;
  cable->play(ReadWord(0), result);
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
  std::string error;
  auto cable = OpenFtdiCable("", options.pins, clock, &error);
  ASSERT_TRUE(cable) << error;
  PlayResult result;
  cable->play(ReadWord(77), result);
  ASSERT_EQ(result.samples.size(), 16u) << result.lost;
  EXPECT_EQ(Word(result.samples, 0), Pattern()[77]);
  EXPECT_FALSE(emu.counters().output_on_data_out);
}

// Pulled after a few transfers: the sequence stops with a message, the cable
// stays unavailable while it is gone and comes back when plugged in again.
TEST(FtdiPlay, APulledCableStopsThePlayAndComesBackWhenReplugged) {
  EmulatedFt232r emu;
  emu.set_words(Pattern());
  MonotonicClock clock;
  std::string error;
  auto cable = OpenFtdiCable("", kFtdiDefaultPins, clock, &error);
  ASSERT_TRUE(cable) << error;
  std::vector<LineStep> steps;
  for (int k = 0; k < 16; ++k) {
    std::vector<LineStep> word = ReadWord(k);
    steps.insert(steps.end(), word.begin(), word.end());
  }
  Ft232rFaults pulled;
  pulled.pulled_after_transfers = 3;
  emu.set_faults(pulled);
  PlayResult result;
  cable->play(steps, result);
  EXPECT_NE(result.lost.find("unplugged"), std::string::npos) << result.lost;
  EXPECT_LT(result.samples.size(), 16u * 16u);
  EXPECT_EQ(cable->unavailable_reason(), result.lost);

  cable->try_reopen();
  EXPECT_FALSE(cable->unavailable_reason().empty());
  PlayResult refused;
  cable->play(ReadWord(1), refused);
  EXPECT_FALSE(refused.lost.empty());
  EXPECT_TRUE(refused.samples.empty());

  emu.set_faults({});
  cable->try_reopen();
  EXPECT_EQ(cable->unavailable_reason(), "");
  PlayResult again;
  cable->play(ReadWord(3), again);
  ASSERT_EQ(again.samples.size(), 16u) << again.lost;
  EXPECT_EQ(Word(again.samples, 0), Pattern()[3]);
}

}  // namespace
}  // namespace t726
