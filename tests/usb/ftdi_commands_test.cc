// The program itself over the emulated FT232R: every pager subcommand with
// every fault of the chip gives the same bytes, messages and statuses as
// over the virtual pager on the parallel-port path (each naming its own
// pins); what only a USB cable
// can do (be held by another program, be missing, be pulled mid-command)
// ends with a message the technician can act on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "image/checksum.h"
#include "image/default_image.h"
#include "cable/pin_map.h"
#include "cable/port_cable.h"
#include "cable/virtual_pager.h"
#include "shell/exit_status.h"
#include "tests/e2e_tmux.h"
#include "tests/usb/emulated_ft232r.h"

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

// The FTDI cable's pin names as the parallel port's, for comparing the two
// runs; the FTDI run must name none of the port's pins itself.
std::string AsOnThePort(std::string text) {
  EXPECT_EQ(text.find("(pin"), std::string::npos) << text;
  for (CableLine line : {CableLine::kAccess, CableLine::kClock, CableLine::kChipSelect, CableLine::kDataIn,
                         CableLine::kDataOut})
    text = std::regex_replace(text, std::regex(MappedPinText(kFtdiDefaultPins, line, kFtdiPinNaming)),
                              ParallelPortPinText(line));
  return text;
}

Outcome OverFtdi(const std::vector<std::string>& args, const std::string& fault, const TempDir& dir) {
  EmulatedFt232r emu;
  emu.set_words(ProgrammedWords());
  emu.set_fault(*ParsePagerFault(fault, nullptr));
  std::vector<std::string> argv{T726_BINARY};
  for (const std::string& a : Expand(args, dir, "ftdi")) argv.push_back(a);
  argv.insert(argv.end(), {"--cable", "ftdi"});
  Outcome o{RunCommand(argv), emu.words(), e2e::ReadFile(dir / "out-ftdi").value_or("")};
  o.run.output = AsOnThePort(Normal(o.run.output, dir, "ftdi"));
  o.run.error_output = AsOnThePort(Normal(o.run.error_output, dir, "ftdi"));
  const Ft232rCounters seen = emu.counters();
  EXPECT_FALSE(seen.stalled);
  EXPECT_FALSE(seen.claimed) << "the interface is released at exit";
  EXPECT_FALSE(seen.bitbang) << "the bit mode is reset at exit";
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

class SameOverBothCables : public ::testing::TestWithParam<std::tuple<Subcommand, const char*>> {};

TEST_P(SameOverBothCables, BytesMessagesAndStatus) {
  const auto& [subcommand, fault] = GetParam();
  TempDir dir;
  std::ofstream(dir / "base.c") << DefaultImageFileText();
  const Outcome port = OverVirtualPager(subcommand.args, fault, dir);
  const Outcome usb = OverFtdi(subcommand.args, fault, dir);
  EXPECT_EQ(usb.run.status, port.run.status);
  EXPECT_EQ(usb.run.output, port.run.output);
  EXPECT_EQ(usb.run.error_output, port.run.error_output);
  EXPECT_EQ(usb.words, port.words);
  EXPECT_EQ(usb.file, port.file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameOverBothCables, ::testing::Combine(::testing::ValuesIn(kSubcommands), ::testing::ValuesIn(kFaults)),
    [](const auto& test) {
      std::string fault = std::get<1>(test.param);
      for (char& c : fault)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return std::string(std::get<0>(test.param).name) + "_" + fault;
    });

// What only a USB cable does: the status says nothing was done (or what
// was), the message what to do, and no file is left half-written.
TEST(FtdiCommandLine, ACableHeldByAnotherProgramIsNamedAndNothingIsRead) {
  TempDir dir;
  EmulatedFt232r emu;
  emu.set_words(ProgrammedWords());
  Ft232rFaults held;
  held.claimed_elsewhere = true;
  emu.set_faults(held);
  RunResult r = RunCommand({T726_BINARY, "read", dir / "x.bin", "--cable", "ftdi"});
  EXPECT_EQ(r.status, kExitCouldNot);
  EXPECT_NE(r.error_output.find("in use by another program"), std::string::npos) << r.error_output;
  EXPECT_FALSE(e2e::ReadFile(dir / "x.bin"));
}

TEST(FtdiCommandLine, NoCableOnTheBusSaysWhatToLookFor) {
  TempDir dir;
  EmptyUsbBus bus;
  RunResult r = RunCommand({T726_BINARY, "read", dir / "x.bin", "--cable", "ftdi"});
  EXPECT_EQ(r.status, kExitCouldNot);
  EXPECT_NE(r.error_output.find("No FTDI cable found"), std::string::npos) << r.error_output;
  EXPECT_NE(r.error_output.find("lsusb"), std::string::npos) << r.error_output;
}

// Pulled during the read: nothing written. Pulled while words are being
// programmed: the message says the pager may be half-programmed and the
// write's record stays for the next attempt.
TEST(FtdiCommandLine, APulledCableStopsTheCommandAndSaysWhatThePagerHolds) {
  struct Case {
    std::vector<std::string> args;
    int after_transfers;
    std::vector<std::string> told;
    bool record_kept;
  } cases[] = {
      {{"read", "{out}"}, 10, {"unplugged", "not written"}, false},
      {{"write", "{dir}/base.c", "capcode1=31337", "--dir", "{work}"},
       1500,
       {"unplugged", "the pager holds part of the new image", "the write record stays"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    std::ofstream(dir / "base.c") << DefaultImageFileText();
    EmulatedFt232r emu;
    emu.set_words(ProgrammedWords());
    Ft232rFaults pulled;
    pulled.pulled_after_transfers = c.after_transfers;
    emu.set_faults(pulled);
    std::vector<std::string> argv{T726_BINARY};
    for (const std::string& a : Expand(c.args, dir, "ftdi")) argv.push_back(a);
    argv.insert(argv.end(), {"--cable", "ftdi"});
    RunResult r = RunCommand(argv);
    EXPECT_NE(r.status, kExitOk) << r.error_output;
    if (!c.record_kept) {
      EXPECT_EQ(r.status, kExitCouldNot) << r.error_output;
    }
    for (const std::string& part : c.told)
      EXPECT_NE(r.error_output.find(part), std::string::npos) << part << " in: " << r.error_output;
    EXPECT_FALSE(e2e::ReadFile(dir / "out-ftdi"));
    bool record = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "work-ftdi", ec))
      record = record || entry.path().filename().string().rfind("write-in-progress", 0) == 0;
    EXPECT_EQ(record, c.record_kept) << r.error_output;
  }
}

// Ctrl-C in the middle of a write: the program finishes the word, says
// where the pager stands and ends with the signal's status; the chip is
// left with idle lines, bit-bang off and the interface released.
TEST(FtdiCommandLine, CtrlCLeavesTheChipIdleAndReleased) {
  TempDir dir;
  std::ofstream(dir / "base.c") << DefaultImageFileText();
  EmulatedFt232r emu;
  emu.set_words(ProgrammedWords());
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string work = dir / "work";
    execl(T726_BINARY, T726_BINARY, "write", (dir / "base.c").c_str(), "capcode1=31337", "--dir",
          work.c_str(), "--cable", "ftdi", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(e2e::WaitUntil([&] { return emu.words_programmed() > 3; }, std::chrono::seconds(20)));
  kill(pid, SIGINT);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  EXPECT_EQ(e2e::ExitStatus(wstatus), ExitForSignal(SIGINT));
  const Ft232rCounters seen = emu.counters();
  EXPECT_EQ(seen.lines, line::kIdle);
  EXPECT_FALSE(seen.bitbang);
  EXPECT_FALSE(seen.claimed);
  EXPECT_FALSE(emu.write_enabled());
}

}  // namespace
}  // namespace t726
