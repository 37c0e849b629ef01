// The program itself over each emulated USB board (the FT232R for --cable
// ftdi, the CH341A for --cable ch341a, the CH347T for --cable ch347): every pager subcommand with every
// fault of the chip gives the same bytes, messages and statuses as over
// the virtual pager on the parallel-port path (each naming its own pins);
// what only a USB cable can do (be held by another program, be missing, be
// pulled mid-command) ends with a message the technician can act on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "image/checksum.h"
#include "image/default_image.h"
#include "cable/pin_map.h"
#include "cable/port_cable.h"
#include "cable/virtual_pager.h"
#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"
#include "cable/cable_kinds.h"
#include "tests/usb/emulated_board.h"

namespace t726 {
namespace {

using e2e::RunCommand;
using e2e::RunResult;

// A pager programmed with the default image.
std::vector<uint16_t> ProgrammedWords() {
  Image image = DefaultImage();
  RefreshChecksums(image);
  std::vector<uint16_t> words(128);
  for (int k = 0; k < 128; ++k) words[size_t(k)] = image.word(k);
  return words;
}

std::string Dump(const std::vector<uint16_t>& words) {
  std::string bytes;
  for (uint16_t w : words) bytes += char(w & 0xFF), bytes += char(w >> 8);
  return bytes;
}

std::vector<uint16_t> Words(const std::string& dump) {
  std::vector<uint16_t> words;
  for (size_t k = 0; k + 1 < dump.size(); k += 2)
    words.push_back(uint16_t(uint8_t(dump[k]) | uint8_t(dump[k + 1]) << 8));
  return words;
}

struct Outcome {
  RunResult run;
  std::vector<uint16_t> words;  // the chip afterwards
  std::string file;             // what the command wrote to {out}, if anything
};

// `args` with {dir} as the test's directory, {out} and {work} as this
// cable's own file and working directory.
std::vector<std::string> Expand(std::vector<std::string> args, const TempDir& dir,
                                const std::string& cable) {
  for (std::string& a : args) {
    a = std::regex_replace(a, std::regex("\\{dir\\}"), dir.path());
    a = std::regex_replace(a, std::regex("\\{out\\}"), dir / ("out-" + cable));
    a = std::regex_replace(a, std::regex("\\{work\\}"), dir / ("work-" + cable));
  }
  return args;
}

// Paths and times that differ between the two runs by construction.
std::string Normal(std::string text, const TempDir& dir, const std::string& cable) {
  text = std::regex_replace(text, std::regex(dir / ("work-" + cable)), "<work>");
  text = std::regex_replace(text, std::regex(dir / ("out-" + cable)), "<out>");
  text = std::regex_replace(text, std::regex(dir.path()), "<dir>");
  return std::regex_replace(text, std::regex("-[0-9]{8}-[0-9]{6}"), "-<time>");
}

Outcome OverVirtualPager(const std::vector<std::string>& args, const std::string& fault,
                         const TempDir& dir) {
  const std::string pager = dir / "pager.bin";
  std::ofstream(pager, std::ios::binary) << Dump(ProgrammedWords());
  std::vector<std::string> argv{T726_BINARY};
  for (const std::string& a : Expand(args, dir, "virtual")) argv.push_back(a);
  argv.insert(argv.end(), {"--cable", "virtual:" + pager, "--virtual-fault", fault});
  Outcome o{RunCommand(argv), Words(e2e::ReadFile(pager).value_or("")),
            e2e::ReadFile(dir / "out-virtual").value_or("")};
  o.run.output = Normal(o.run.output, dir, "virtual");
  o.run.error_output = Normal(o.run.error_output, dir, "virtual");
  return o;
}

// The USB cables, how each says it is not there and names its pins.
// The USB cable's pin names as the parallel port's, for comparing the two
// runs; the USB run must name none of the port's pins itself.
std::string AsOnThePort(std::string text, const UsbBoardRow& cable) {
  EXPECT_EQ(text.find("(pin"), std::string::npos) << text;
  const CableKind* kind = FindCableKind(cable.cable);
  for (CableLine line : {CableLine::kAccess, CableLine::kClock, CableLine::kChipSelect, CableLine::kDataIn,
                         CableLine::kDataOut})
    text = std::regex_replace(text, std::regex(kind->pin_text(cable.pins, line)), ParallelPortPinText(line));
  return text;
}

Outcome OverUsb(const UsbBoardRow& usb, const std::vector<std::string>& args, const std::string& fault,
                const TempDir& dir) {
  const std::string cable = usb.cable;
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(cable);
  board->set_words(ProgrammedWords());
  board->set_fault(*ParsePagerFault(fault, nullptr));
  std::vector<std::string> argv{T726_BINARY};
  for (const std::string& a : Expand(args, dir, cable)) argv.push_back(a);
  argv.insert(argv.end(), {"--cable", cable});
  Outcome o{RunCommand(argv), board->words(), e2e::ReadFile(dir / ("out-" + cable)).value_or("")};
  o.run.output = AsOnThePort(Normal(o.run.output, dir, cable), usb);
  o.run.error_output = AsOnThePort(Normal(o.run.error_output, dir, cable), usb);
  EXPECT_EQ(board->misused(), "");
  return o;
}

struct Subcommand {
  const char* name;
  std::vector<std::string> args;
};

const Subcommand kSubcommands[] = {
    {"read", {"read", "{out}"}},
    {"show", {"show"}},
    {"verify", {"verify", "{dir}/base.c"}},
    {"check", {"check"}},
    {"write", {"write", "{dir}/base.c", "capcode1=31337", "--dir", "{work}"}},
};
const char* const kFaults[] = {"none",       "no-pager",     "stuck-low",
                               "never-ready", "weak-bit=5:3", "flaky-bit=3:3"};

class SameOverEveryCable
    : public ::testing::TestWithParam<std::tuple<Subcommand, const char*, UsbBoardRow>> {};

TEST_P(SameOverEveryCable, BytesMessagesAndStatus) {
  const auto& [subcommand, fault, cable] = GetParam();
  TempDir dir;
  std::ofstream(dir / "base.c") << DefaultImageFileText();
  const Outcome port = OverVirtualPager(subcommand.args, fault, dir);
  const Outcome usb = OverUsb(cable, subcommand.args, fault, dir);
  EXPECT_EQ(usb.run.status, port.run.status);
  EXPECT_EQ(usb.run.output, port.run.output);
  EXPECT_EQ(usb.run.error_output, port.run.error_output);
  EXPECT_EQ(usb.words, port.words);
  EXPECT_EQ(usb.file, port.file);
}

std::string Identifier(std::string text) {
  for (char& c : text)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SameOverEveryCable,
                         ::testing::Combine(::testing::ValuesIn(kSubcommands), ::testing::ValuesIn(kFaults),
                                            ::testing::ValuesIn(UsbBoardRows())),
                         [](const auto& test) {
                           return std::string(std::get<2>(test.param).cable) + "_" +
                                  std::get<0>(test.param).name + "_" + Identifier(std::get<1>(test.param));
                         });

// What only a USB cable does: the status says nothing was done (or what
// was), the message what to do, and no file is left half-written.
class UsbCommandLine : public ::testing::TestWithParam<UsbBoardRow> {};

TEST_P(UsbCommandLine, ACableHeldByAnotherProgramIsNamedAndNothingIsRead) {
  TempDir dir;
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(GetParam().cable);
  board->set_words(ProgrammedWords());
  UsbFaults held;
  held.claimed_elsewhere = true;
  board->set_faults(held);
  RunResult r = RunCommand({T726_BINARY, "read", dir / "x.bin", "--cable", GetParam().cable});
  EXPECT_EQ(r.status, kExitCouldNot);
  EXPECT_NE(r.error_output.find("in use by another program"), std::string::npos) << r.error_output;
  EXPECT_FALSE(e2e::ReadFile(dir / "x.bin"));
}

TEST_P(UsbCommandLine, NoCableOnTheBusSaysWhatToLookFor) {
  TempDir dir;
  EmptyUsbBus bus;
  RunResult r = RunCommand({T726_BINARY, "read", dir / "x.bin", "--cable", GetParam().cable});
  EXPECT_EQ(r.status, kExitCouldNot);
  EXPECT_NE(r.error_output.find("No " + std::string(GetParam().named) + " found"), std::string::npos)
      << r.error_output;
  EXPECT_NE(r.error_output.find("lsusb"), std::string::npos) << r.error_output;
}

// Pulled during the read: nothing written. Pulled while words are being
// programmed: the message says the pager may be half-programmed and the
// write's record stays for the next attempt. The board is pulled at a point
// in the command (a chip select of the read, the third word programmed),
// whatever rhythm of transfers the cable keeps on a loaded machine.
TEST_P(UsbCommandLine, APulledCableStopsTheCommandAndSaysWhatThePagerHolds) {
  const std::string cable = GetParam().cable;
  auto at_select = [](int n) {
    UsbFaults f;
    f.pulled_after_selects = n;
    return f;
  };
  auto at_word = [](int n) {
    UsbFaults f;
    f.pulled_after_words_programmed = n;
    return f;
  };
  struct Case {
    std::vector<std::string> args;
    UsbFaults pulled;
    std::vector<std::string> told;
    bool record_kept;
  } cases[] = {
      // The third chip select: a board that reads the whole chip sequentially
      // takes only a few in all.
      {{"read", "{out}"}, at_select(3), {"unplugged", "not written"}, false},
      {{"write", "{dir}/base.c", "capcode1=31337", "--dir", "{work}"},
       at_word(3),
       {"unplugged", "the pager holds part of the new image", "the write record stays"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    std::ofstream(dir / "base.c") << DefaultImageFileText();
    std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(cable);
    board->set_words(ProgrammedWords());
    board->set_faults(c.pulled);
    std::vector<std::string> argv{T726_BINARY};
    for (const std::string& a : Expand(c.args, dir, cable)) argv.push_back(a);
    argv.insert(argv.end(), {"--cable", cable});
    RunResult r = RunCommand(argv);
    // Nothing written: could not; part of the image written: the pager may
    // hold a mix.
    EXPECT_EQ(r.status, c.record_kept ? kExitDiffers : kExitCouldNot) << r.error_output;
    for (const std::string& part : c.told)
      EXPECT_NE(r.error_output.find(part), std::string::npos) << part << " in: " << r.error_output;
    EXPECT_FALSE(e2e::ReadFile(dir / ("out-" + cable)));
    bool record = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir / ("work-" + cable), ec))
      record = record || entry.path().filename().string().rfind("write-in-progress", 0) == 0;
    EXPECT_EQ(record, c.record_kept) << r.error_output;
  }
}

// Ctrl-C in the middle of a write: the program finishes the word, says
// where the pager stands and ends with the signal's status; the board is
// left with idle lines and the interface released (and the FT232R's bit
// mode off).
TEST_P(UsbCommandLine, CtrlCLeavesTheChipIdleAndReleased) {
  TempDir dir;
  std::ofstream(dir / "base.c") << DefaultImageFileText();
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(GetParam().cable);
  board->set_words(ProgrammedWords());
  Child write({T726_BINARY, "write", dir / "base.c", "capcode1=31337", "--dir", dir / "work", "--cable",
               GetParam().cable});
  ASSERT_TRUE(write.started());
  ASSERT_TRUE(e2e::WaitUntil([&] { return board->words_programmed() > 3; }, std::chrono::seconds(20)));
  kill(write.pid(), SIGINT);
  const std::optional<int> wstatus = write.Wait();
  ASSERT_TRUE(wstatus) << "the write never ended";
  EXPECT_EQ(e2e::ExitStatus(*wstatus), ExitForSignal(SIGINT));
  EXPECT_EQ(board->lines(), line::kIdle);
  EXPECT_EQ(board->misused(), "");
  EXPECT_FALSE(board->write_enabled());
}

INSTANTIATE_TEST_SUITE_P(Cables, UsbCommandLine, ::testing::ValuesIn(UsbBoardRows()),
                         [](const auto& test) { return std::string(test.param.cable); });

}  // namespace
}  // namespace t726
