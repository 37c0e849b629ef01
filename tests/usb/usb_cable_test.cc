// What every USB cable does alike, over each emulated board of the table in
// emulated_board.h (the FT232R for ftdi, the CH341A for ch341a, the CH347T
// for ch347): finding and
// claiming the board and the words for what stands in the way, the lines
// idle from the first level to the last, every level held its time on the
// wire, a board pulled or answering short in the middle of a command, a chip
// that never comes ready, and a trace that sigrok's decoders read. What
// only one board does is in its own file (ftdi_cable_test.cc,
// ch341a_cable_test.cc, ch347_cable_test.cc).
#include <gtest/gtest.h>

#include <optional>

#include "cable/cable_kinds.h"
#include "cable/port_factory.h"
#include "eeprom/driver.h"
#include "tests/sigrok_trace.h"
#include "tests/usb/emulated_board.h"
#include "tests/usb/without_file_override.h"

namespace t726 {
namespace {

std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = uint16_t(0xA5C3 ^ (k * 0x0107));
  return words;
}

std::string NodeOf(const std::string& bus_dev) {  // "d:001/002" -> "/dev/bus/usb/001/002"
  return "/dev/bus/usb/" + bus_dev.substr(2);
}

// Parts of `text` in order; a failure names the first one missing.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in: " << text;
    if (found != std::string::npos) at = found + part.size();
  }
}

class UsbCable : public ::testing::TestWithParam<UsbBoardRow> {
 protected:
  const UsbBoardRow& row() const { return GetParam(); }
  // The cable opened directly on the emulated board; null with a test
  // failure when it cannot be.
  std::unique_ptr<Cable> Direct(const std::string& device = "", std::optional<PinMap> pins = {}) {
    std::string error;
    std::unique_ptr<Cable> cable = row().open(device, pins.value_or(row().pins), clock_, &error);
    if (!cable) ADD_FAILURE() << error;
    return cable;
  }
  // The cable as the program opens it: through its row, reopened by the
  // factory after it was lost.
  std::unique_ptr<Cable> Opened() {
    PortOptions options;
    options.kind = FindCableKind(row().cable);
    options.device = "";
    std::string fatal;
    std::unique_ptr<Cable> cable = OpenCable(options, clock_, &fatal);
    EXPECT_EQ(cable->unavailable_reason(), "");
    return cable;
  }
  MonotonicClock clock_;
};

std::string RowName(const ::testing::TestParamInfo<UsbBoardRow>& info) { return info.param.cable; }

// Every way of naming the board finds it; a kernel driver bound to it is
// detached for the command, and given back after where the row says so.
TEST_P(UsbCable, EveryFormOfDeviceFindsTheBoardAndAKernelDriverIsDetached) {
  std::unique_ptr<EmulatedBoard> board = row().make({});
  const std::string here = board->device_string();  // "d:001/00N"
  std::vector<std::string> devices = {"",
                                      "1",
                                      here,
                                      "d:1/" + std::to_string(std::stoi(here.substr(6))),
                                      std::string("i:") + row().id,
                                      std::string("i:") + row().id + ":0"};
  devices.insert(devices.end(), row().also_finds.begin(), row().also_finds.end());
  board.reset();
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    std::unique_ptr<EmulatedBoard> emu = row().make({});
    UsbFaults bound;
    bound.kernel_driver = true;
    emu->set_faults(bound);
    emu->set_words(Pattern());
    auto cable = Direct(device);
    ASSERT_TRUE(cable);
    EXPECT_FALSE(emu->seen().driver_bound);
    Link link(*cable, clock_);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 9), Pattern()[9]);
    EXPECT_EQ(link.lost, "");
    cable.reset();
    EXPECT_EQ(emu->seen().driver_bound, row().driver_given_back);
    EXPECT_EQ(emu->misused(), "");
  }
}

struct OpenCase {
  const char* name;
  std::string device;  // {id} for the board's own VID:PID
  UsbFaults faults;
  // Parts of the message, in order: {named}, {node} and {driver} (the
  // row's words for a stuck driver) stand for the row's.
  std::vector<std::string> told;
};

UsbFaults Claimed() {
  UsbFaults f;
  f.claimed_elsewhere = true;
  return f;
}
UsbFaults ClaimedBehindADriver() {
  UsbFaults f;
  f.claimed_elsewhere = true;
  f.kernel_driver = true;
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

const OpenCase kOpenCases[] = {
    {"OtherAddress", "d:001/009", {}, {"No {named} at d:001/009", "lsusb"}},
    {"SecondOfOne", "2", {}, {"No {named} number 2", "1 plugged in"}},
    {"NumberZero", "0", {}, {"\"0\" not understood", "1 for the first"}},
    {"NotADeviceString", "usb0", {}, {"\"usb0\" not understood", "d:BUS/DEV"}},
    {"OtherIds", "i:0x1234:0x5678", {}, {"No {named} at i:0x1234:0x5678", "lsusb"}},
    {"SecondOfTheIds", "i:{id}:1", {}, {"No {named} at i:"}},
    {"OtherSerial", "s:{id}:NOSUCH", {}, {"No {named} at s:", "lsusb -v"}},
    {"HeldByAnotherProgram", "", Claimed(), {"{named} ({node})", "in use by another program"}},
    {"HeldByAKernelDriver", "", StuckDriver(), {"{named} ({node})", "{driver}"}},
    {"HeldByAnotherProgramBehindADriver", "", ClaimedBehindADriver(), {"in use by another program"}},
    {"NoPermission", "", NoAccess(), {"No access", "{node}", "60-t726prog.rules", "plugdev"}},
    {"NoPermissionToReadTheSerial", "s:{id}:X", NoAccess(),
     {"No access", "{node}", "to read its serial number", "60-t726prog.rules", "plugdev"}},
};

class UsbCableOpenRefused : public ::testing::TestWithParam<std::tuple<UsbBoardRow, OpenCase>> {};

// Refused: the message says what to do, and the board is left as it was:
// nothing claimed, nothing sent to the pins, a detached driver given back.
TEST_P(UsbCableOpenRefused, SaysWhatToDoAndHoldsNothing) {
  const auto& [row, c] = GetParam();
  std::unique_ptr<EmulatedBoard> board = row.make({});
  board->set_faults(c.faults);
  auto fill = [&](std::string text) {
    const std::pair<std::string, std::string> places[] = {
        {"{named}", row.named}, {"{node}", NodeOf(board->device_string())}, {"{id}", row.id}};
    for (const auto& [place, value] : places)
      for (size_t at; (at = text.find(place)) != std::string::npos;) text.replace(at, place.size(), value);
    return text;
  };
  std::vector<std::string> told;
  for (const std::string& part : c.told) {
    if (part == "{driver}") told.insert(told.end(), row.stuck_driver.begin(), row.stuck_driver.end());
    else told.push_back(fill(part));
  }
  MonotonicClock clock;
  std::string error;
  std::unique_ptr<Cable> cable;
  {
    std::optional<WithoutFileOverride> unprivileged;
    if (c.faults.no_access) unprivileged.emplace();
    cable = row.open(fill(c.device), row.pins, clock, &error);
  }
  EXPECT_FALSE(cable);
  ExpectInOrder(error, told);
  const BoardSeen seen = board->seen();
  EXPECT_FALSE(seen.claimed);
  EXPECT_FALSE(seen.drove) << "nothing went out on the pins";
  EXPECT_EQ(seen.driver_bound, c.faults.kernel_driver) << "a detached driver is given back";
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbCableOpenRefused,
                         ::testing::Combine(::testing::ValuesIn(UsbBoardRows()), ::testing::ValuesIn(kOpenCases)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).cable) + "_" + std::get<1>(test.param).name;
                         });

TEST_P(UsbCable, NoBoardOnTheBusNamesWhatToLookFor) {
  EmptyUsbBus bus;
  std::string error;
  EXPECT_FALSE(row().open("", row().pins, clock_, &error));
  ExpectInOrder(error, {"No " + std::string(row().named) + " found", "lsusb", row().ids});
}

// Open: the pins idle from the first level they drive. Close, after a step
// that left the access lines low (the pager awake): idle lines, the
// interface released, data-out never driven.
TEST_P(UsbCable, ClosingAfterAccessLinesLowLeavesTheBoardIdleAndReleased) {
  std::unique_ptr<EmulatedBoard> board = row().make({});
  auto cable = Direct();
  ASSERT_TRUE(cable);
  BoardSeen seen = board->seen();
  EXPECT_TRUE(seen.claimed);
  EXPECT_EQ(seen.first_lines, line::kIdle);
  Link link(*cable, clock_);
  WriteDataPort(link, 0x00, kMinimumHoldNs);
  ASSERT_EQ(link.lost, "");
  cable.reset();
  seen = board->seen();
  EXPECT_EQ(seen.lines, line::kIdle);
  EXPECT_FALSE(seen.claimed);
  EXPECT_FALSE(seen.output_on_data_out);
  EXPECT_EQ(board->misused(), "");
}

// The pins follow the map: the same read over a board wired differently.
TEST_P(UsbCable, FollowsThePinMap) {
  EmulatedBoardOptions options;
  options.pins = row().other_pins;
  std::unique_ptr<EmulatedBoard> board = row().make(options);
  board->set_words(Pattern());
  auto cable = Direct("", row().other_pins);
  ASSERT_TRUE(cable);
  Link link(*cable, clock_);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 77), Pattern()[77]);
  EXPECT_FALSE(board->seen().output_on_data_out);
}

// The whole image written and read back through the driver: every level
// held its least time on the chip's own clock, the board's limits kept, the
// chip write-disabled at the end.
TEST_P(UsbCable, WritesAndReadsTheImageWithinTheChipsLimits) {
  std::unique_ptr<EmulatedBoard> board = row().make({});
  auto cable = Direct();
  ASSERT_TRUE(cable);
  Link link(*cable, clock_);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  const std::vector<uint16_t> pattern = Pattern();
  EEPROM_write_enable(link);
  for (int k = 0; k < 128; ++k)
    ASSERT_EQ(write_one_word_to_EEPROM(link, uint16_t(k), pattern[size_t(k)]), WriteResult::kReady) << k;
  EEPROM_write_disable(link);
  uint16_t words[128];
  ReadWords(link, 0, 128, words);
  EXPECT_EQ(std::vector<uint16_t>(words, words + 128), pattern);
  EXPECT_EQ(board->words(), pattern);
  EXPECT_EQ(link.lost, "");

  const BoardSeen seen = board->seen();
  EXPECT_FALSE(seen.stalled);
  EXPECT_GE(seen.shortest_clock_half_ns, kMinimumHoldNs);
  EXPECT_GE(seen.shortest_setup_ns, kMinimumHoldNs);
  EXPECT_GE(seen.shortest_sample_ns, kMinimumHoldNs);
  EXPECT_FALSE(board->write_enabled());
  cable.reset();
  EXPECT_EQ(board->misused(), "");
}

// The long holds, on the wire: the half second of the hand-over before chip
// select first rises, and the millisecond each side of the chip select that
// shows ready, on a chip that is ready at once (so nothing but the cable's
// own count keeps the poll from ending early).
TEST_P(UsbCable, TheLongHoldsLastOnTheWireOnAChipReadyAtOnce) {
  EmulatedBoardOptions options;
  options.programming_ns = 0;
  std::unique_ptr<EmulatedBoard> board = row().make(options);
  auto cable = Direct();
  ASSERT_TRUE(cable);
  Link link(*cable, clock_);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(link);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(write_one_word_to_EEPROM(link, uint16_t(k), 0x1234), WriteResult::kReady);
  EEPROM_write_disable(link);
  ASSERT_EQ(link.lost, "");
  const BoardSeen seen = board->seen();
  EXPECT_GE(seen.shortest_hand_over_ns, kPagerHandOverNs);
  EXPECT_GE(seen.shortest_programming_wait_ns, 1'000'000u);
  EXPECT_GE(seen.shortest_ready_select_ns, 1'000'000u);
}

// Pulled after every number of transfers from the opening on: whatever
// stops, the message names the board and says what happened, never a
// library's "all fine".
TEST_P(UsbCable, APulledBoardIsNamedInWordsThatSayWhatHappened) {
  for (int after = 0; after < 24; ++after) {
    SCOPED_TRACE(after);
    std::unique_ptr<EmulatedBoard> board = row().make({});
    UsbFaults pulled;
    pulled.pulled_after_transfers = after;
    board->set_faults(pulled);
    std::string error;
    auto cable = row().open("", row().pins, clock_, &error);
    std::string message = error;
    if (cable) {
      Link link(*cable, clock_);
      uint16_t words[16];
      ReadWords(link, 0, 16, words);
      message = link.lost;
    }
    if (message.empty()) continue;
    EXPECT_EQ(message.find("all fine"), std::string::npos) << message;
    EXPECT_NE(message.find(row().named), std::string::npos) << message;
  }
}

// Pulled in the middle of a read, after its first chip select (a board
// that reads the whole chip sequentially takes only two): the
// sequence stops with a message, the cable stays unavailable while it is
// gone and comes back when plugged in again.
TEST_P(UsbCable, APulledBoardStopsThePlayAndComesBackWhenReplugged) {
  std::unique_ptr<EmulatedBoard> board = row().make({});
  board->set_words(Pattern());
  std::unique_ptr<Cable> cable = Opened();
  Link link(*cable, clock_);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  UsbFaults pulled;
  pulled.pulled_after_selects = 1;
  board->set_faults(pulled);
  uint16_t words[128];
  ReadWords(link, 0, 128, words);
  EXPECT_NE(link.lost.find("unplugged"), std::string::npos) << link.lost;
  EXPECT_EQ(cable->unavailable_reason(), link.lost);

  cable->try_reopen();
  EXPECT_FALSE(cable->unavailable_reason().empty());
  PlayResult refused;
  const LineStep idle{};
  cable->play(std::span(&idle, 1), refused);
  EXPECT_FALSE(refused.lost.empty());

  board->set_faults({});
  cable->try_reopen();
  EXPECT_EQ(cable->unavailable_reason(), "");
  Link again(*cable, clock_);
  WriteDataPort(again, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EXPECT_EQ(Read_One_Word_From_EEPRom(again, 3), Pattern()[3]);
  EXPECT_EQ(again.lost, "");
}

// A reply that comes back short in the middle of a read is not the board's
// answer: the cable is lost (and says so), never a word read from samples
// that did not come.
TEST_P(UsbCable, AShortReplyLosesTheCable) {
  std::unique_ptr<EmulatedBoard> board = row().make({});
  board->set_words(Pattern());
  auto cable = Direct();
  ASSERT_TRUE(cable);
  Link link(*cable, clock_);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  UsbFaults short_reply;
  short_reply.short_in_reply = 1;  // a sequential read has two replies
  board->set_faults(short_reply);
  uint16_t words[64];
  ReadWords(link, 0, 64, words);
  EXPECT_NE(link.lost.find(row().named), std::string::npos) << link.lost;
  EXPECT_NE(link.lost.find("stopped answering"), std::string::npos) << link.lost;
}

// A chip that never comes ready: the poll gives up within its bound and says
// so, in a bounded time.
TEST_P(UsbCable, TheReadyPollGivesUpOnAChipThatNeverComesReady) {
  std::unique_ptr<EmulatedBoard> board = row().make({});
  board->set_fault(PagerFault{PagerFault::Kind::kNeverReady});
  std::unique_ptr<Cable> cable = Opened();
  Link link(*cable, clock_);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(link);
  const uint64_t start = clock_.now_ns();
  EXPECT_EQ(write_one_word_to_EEPROM(link, 4, 0x1234), WriteResult::kTimeout);
  const uint64_t took = clock_.now_ns() - start;
  EXPECT_GE(took, 150'000'000u);
  EXPECT_LT(took, 3'000'000'000u);
  EXPECT_EQ(link.lost, "");
}

// The trace of the USB cable, in sigrok's Microwire and 93xx decoders (when
// sigrok-cli is here): the word read is the one the chip's samples gave.
TEST_P(UsbCable, SigrokDecodesAReadAndAWrite) {
  if (!sigrok::Available()) GTEST_SKIP() << "sigrok-cli not installed";
  std::unique_ptr<EmulatedBoard> board = row().make({});
  std::vector<uint16_t> words(128, 0xFFFF);
  words[5] = 0x1234;
  board->set_words(words);
  const std::string output = sigrok::DecodedReadAndWrite(Opened(), clock_);
  for (const char* part : sigrok::kReadAndWriteParts)
    EXPECT_NE(output.find(part), std::string::npos) << part << " in:\n" << output;
  EXPECT_EQ(board->words()[6], 0xBEEF);
}

INSTANTIATE_TEST_SUITE_P(Cables, UsbCable, ::testing::ValuesIn(UsbBoardRows()), RowName);

}  // namespace
}  // namespace t726
