// Quit signals against the real program's pager subcommands: a write that
// is running finishes its words and its verify, whenever the signal comes;
// a read stops at a word boundary and writes nothing. Both end with 128 +
// the signal and a line saying where the pager stands.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "image/default_image.h"
#include "cable/vcd_trace.h"
#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"

namespace t726 {
namespace {

using e2e::ReadFile;
using e2e::RunCommand;

// A run of the program whose standard error is kept in a file.
struct Started {
  FILE* err = nullptr;
  Child child;
  pid_t pid() const { return child.pid(); }
};

Started Start(const std::vector<std::string>& argv) {
  Started s;
  s.err = std::tmpfile();
  s.child = Child(argv, ChildEnvironment(), {-1, -1, fileno(s.err)});
  return s;
}

// The program has taken SIGINT over: what the kernel shows of its caught
// signals.
bool CatchesSigint(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  return false;
}

// The chip commands of a trace that enable and disable writing, in order
// ("EWEN", "EWDS"), and whether the access lines are up at its end.
struct WriteWindow {
  std::vector<std::string> commands;
  bool access_up_at_end = false;
};
WriteWindow Commands(const std::string& vcd_path) {
  std::ifstream in(vcd_path);
  std::map<std::string, char> line;
  std::string bits;
  WriteWindow w;
  for (const VcdChange& c : ReadVcdChanges(in)) {
    const char before = line[c.wire];
    line[c.wire] = c.value;
    if (c.wire == "sk" && line["cs"] == '1' && before == '0' && c.value == '1') bits += line["si"];
    if (c.wire == "cs" && before == '1' && c.value == '0') {
      // Start bit, opcode 00, then 11 (EWEN) or 00 (EWDS) in the address.
      if (bits.rfind("10011", 0) == 0) w.commands.push_back("EWEN");
      if (bits.rfind("10000", 0) == 0) w.commands.push_back("EWDS");
      bits.clear();
    }
  }
  w.access_up_at_end = line["access4"] == '1' && line["access5"] == '1';
  return w;
}

TEST(EndToEndPagerSignals, SigintAtRandomMomentsOfTwentyWritesLeavesEveryPagerVerifiedAndWriteDisabled) {
  TempDir dir;
  std::ofstream(dir / "base.c") << DefaultImageFileText();
  std::random_device seed_source;
  const unsigned seed = seed_source();
  std::mt19937 random(seed);
  // A write takes about a second on the virtual pager: 500 ms of access
  // wait, two reads, 128 words and two reads again.
  std::uniform_int_distribution<int> moment_ms(0, 1200);
  constexpr int kPagers = 20, kAtOnce = 4;
  auto name = [&dir](const char* stem, int n, const char* ext) { return dir / (stem + std::to_string(n) + ext); };
  auto capcode = [](int n) { return "capcode1=" + std::to_string(100 + n); };
  // A few at once, each on its own pager and directory, so that each write
  // still takes about its second.
  for (int first = 0; first < kPagers; first += kAtOnce) {
    std::vector<Started> writes;
    std::vector<int> moments;
    for (int n = first; n < first + kAtOnce; ++n) {
      writes.push_back(Start({T726_BINARY, "write", dir / "base.c", capcode(n), "--virtual", name("pager", n, ".bin"),
                              "--trace", name("trace", n, ".vcd"), "--dir", name("work", n, ""), "--log",
                              name("log", n, ".csv")}));
      moments.push_back(moment_ms(random));
    }
    for (const Started& w : writes)
      ASSERT_TRUE(e2e::WaitUntil([&] { return CatchesSigint(w.pid()); }, std::chrono::seconds(10)))
          << "the program never took SIGINT over";
    const auto from = std::chrono::steady_clock::now();
    for (int elapsed = 0; elapsed <= 1200; elapsed += 5) {
      for (size_t i = 0; i < writes.size(); ++i)
        if (moments[i] >= elapsed && moments[i] < elapsed + 5) kill(writes[i].pid(), SIGINT);
      std::this_thread::sleep_until(from + std::chrono::milliseconds(elapsed + 5));
    }
    std::vector<Started> verifies;
    for (int n = first; n < first + kAtOnce; ++n) {
      SCOPED_TRACE("pager " + std::to_string(n) + ", SIGINT after " + std::to_string(moments[size_t(n - first)]) +
                   " ms, seed " + std::to_string(seed));
      Started& w = writes[size_t(n - first)];
      const std::optional<int> ended = w.child.Wait();
      ASSERT_TRUE(ended) << "the write never ended";
      const int wstatus = *ended;
      const std::string err = e2e::ReadBack(w.err);
      // Held back (130, saying so) or too late to matter: the write was over.
      const bool held = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == ExitForSignal(SIGINT);
      const bool after = (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kExitOk) ||
                         (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT);
      EXPECT_TRUE(held || after) << "wait status " << wstatus << ": " << err;
      if (held) {
        EXPECT_NE(err.find("t726prog: write: stopped by SIGINT: the pager holds the new image, verified, and is "
                           "write-disabled"),
                  std::string::npos)
            << err;
      }
      const WriteWindow window = Commands(name("trace", n, ".vcd"));
      ASSERT_FALSE(window.commands.empty());
      EXPECT_EQ(window.commands.front(), "EWEN");
      EXPECT_EQ(window.commands.back(), "EWDS") << "the chip is left write-disabled";
      EXPECT_TRUE(window.access_up_at_end);
      for (const auto& entry : std::filesystem::directory_iterator(name("work", n, "")))
        EXPECT_EQ(entry.path().filename().string().rfind("write-in-progress", 0), std::string::npos)
            << "the record of a write that ended stays: " << entry.path();
      EXPECT_NE(ReadFile(name("log", n, ".csv")).value_or("").find(",write,"), std::string::npos);
      verifies.push_back(Start({T726_BINARY, "verify", dir / "base.c", capcode(n), "--virtual",
                                name("pager", n, ".bin")}));
    }
    for (size_t i = 0; i < verifies.size(); ++i) {
      const std::optional<int> wstatus = verifies[i].child.Wait();
      const std::string err = e2e::ReadBack(verifies[i].err);
      EXPECT_EQ(e2e::ExitStatus(wstatus), kExitOk) << "pager " << first + int(i) << " holds the new image: " << err;
    }
  }
}

TEST(EndToEndPagerSignals, SigtermDuringAReadStopsItAndWritesNoFile) {
  TempDir dir;
  std::ofstream(dir / "base.c") << DefaultImageFileText();
  ASSERT_EQ(RunCommand({T726_BINARY, "write", dir / "base.c", "--virtual", dir / "pager.bin", "--dir", dir / "work",
                        "--quiet"})
                .status,
            kExitOk);
  const std::optional<std::string> pager = ReadFile(dir / "pager.bin");
  for (const char* command : {"read", "check"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> argv = {T726_BINARY, command, "--virtual", dir / "pager.bin"};
    if (std::string(command) == "read") argv.insert(argv.begin() + 2, dir / "copy.bin");
    Started run = Start(argv);
    ASSERT_TRUE(e2e::WaitUntil([&] { return CatchesSigint(run.pid()); }, std::chrono::seconds(10)));
    // In the 500 ms the pager takes to hand its EEPROM over: before the
    // first word.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(run.pid(), SIGTERM);
    const std::optional<int> ended = run.child.Wait();
    ASSERT_TRUE(ended) << "the read never ended";
    const int wstatus = *ended;
    const std::string err = e2e::ReadBack(run.err);
    EXPECT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), ExitForSignal(SIGTERM)) << err;
    EXPECT_NE(err.find(std::string("t726prog: ") + command +
                       ": stopped by SIGTERM: the pager was only read and is as it was"),
              std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.bin"));
    EXPECT_EQ(ReadFile(dir / "pager.bin"), pager);
  }
}

}  // namespace
}  // namespace t726
