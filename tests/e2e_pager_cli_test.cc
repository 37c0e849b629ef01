// read, write and verify through the real program on a virtual pager file:
// exit statuses, the restore of a backup byte for byte, and the progress
// line that only a terminal on standard error gets.
#include <filesystem>
#include <fstream>

#include "image/default_image.h"
#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"

namespace t726 {
namespace {

using e2e::ReadFile;
using e2e::RunCommand;
using e2e::RunWithTerminalStderr;
using e2e::TempDir;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string OnlyLine(const std::string& text, const std::string& start) {
  const size_t at = text.find(start);
  if (at == std::string::npos) return {};
  return text.substr(at + start.size(), text.find('\n', at) - at - start.size());
}

TEST(PagerCommandLine, WriteThenRestoreTheBackupGivesTheEarlierPagerBack) {
  TempDir dir;
  const std::string pager = dir / "pager.bin", work = dir / "work";
  WriteText(dir / "base.c", DefaultImageFileText());
  e2e::RunResult first = RunCommand({T726_BINARY, "write", dir / "base.c", "capcode1=31337", "--virtual", pager,
                                     "--dir", work, "--quiet"});
  ASSERT_EQ(first.status, 0) << first.error_output;
  EXPECT_EQ(first.output, "");
  const std::optional<std::string> earlier = ReadFile(pager);
  ASSERT_TRUE(earlier);

  e2e::RunResult second = RunCommand({T726_BINARY, "write", dir / "base.c", "--virtual", pager, "--dir", work});
  ASSERT_EQ(second.status, 0) << second.error_output;
  const std::string backup = OnlyLine(second.output, "backup ");
  ASSERT_EQ(backup.rfind(work + "/backups/12345678-", 0), 0u) << second.output;
  EXPECT_NE(ReadFile(pager), earlier);
  EXPECT_EQ(second.error_output, "") << "no progress without a terminal";

  e2e::RunResult restore = RunCommand({T726_BINARY, "write", backup, "--virtual", pager, "--dir", work});
  ASSERT_EQ(restore.status, 0) << restore.error_output;
  EXPECT_EQ(ReadFile(pager), earlier);
  EXPECT_EQ(RunCommand({T726_BINARY, "verify", backup, "--virtual", pager}).status, 0);
  EXPECT_EQ(RunCommand({T726_BINARY, "verify", backup, "--cable", "virtual:" + pager}).status, 0);

  e2e::RunResult read = RunCommand({T726_BINARY, "read", dir / "again.bin", "--virtual", pager});
  EXPECT_EQ(read.status, 0) << read.error_output;
  EXPECT_EQ(ReadFile(dir / "again.bin"), earlier);
  EXPECT_EQ(read.output, "pager 12345678  RX 155.9750 MHz  capcodes 31337 1234568 1234569 1234570\n");
}

// What a script can tell from the status alone: 3 when nothing was done to
// the pager, 2 for misuse, and neither leaves anything behind.
TEST(PagerCommandLine, FailuresExitWithTheirReasonAndWriteNothing) {
  TempDir dir;
  const std::string pager = dir / "pager.bin";
  const std::string missing = dir / "missing.bin";
  const std::string work = dir / "work";
  WriteText(dir / "base.c", DefaultImageFileText());
  WriteText(pager, std::string(256, '\xFF'));  // an erased chip
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"read", dir / "x.bin", "--virtual", pager}, kExitCouldNot, "the pager is blank (its chip answers"},
      {{"read", dir / "x.bin", "--virtual", pager, "--virtual-fault", "no-pager"}, kExitCouldNot,
       "no chip answers: no pager on the cable"},
      {{"read", dir / "x.bin", "--virtual", pager, "--virtual-fault", "stuck-low"}, kExitCouldNot, "held low"},
      {{"read", dir / "x.bin", "--port", dir / "none"}, kExitCouldNot, "t726prog: read: "},
      {{"show", "--virtual", pager, "--virtual-fault", "flaky-bit=3:3"}, kExitCouldNot, "disagree at word 3"},
      // Only write and the editor make a missing virtual pager.
      {{"read", dir / "x.bin", "--virtual", missing, "--dir", work}, kExitCouldNot,
       missing + ": no such virtual pager (write, or the editor, makes a new one)"},
      {{"verify", dir / "base.c", "--virtual", missing}, kExitCouldNot, "no such virtual pager"},
      {{"show", "--virtual", missing}, kExitCouldNot, "no such virtual pager"},
      {{"check", "--virtual", missing}, kExitDiffers, "no such virtual pager"},
      {{"show", "--cable", "virtual:" + missing}, kExitCouldNot, "no such virtual pager"},
      {{"read", dir / "x.bin", "--cable", "gpio:" + missing}, kExitCouldNot, "No GPIO chip " + missing},
      {{"check", "--cable", "gpio:" + missing, "--pins", "sk=1,do=2,di=3,cs=4,acc=5+6"}, kExitDiffers,
       "No GPIO chip " + missing},
      // Misuse found in a change or the file, before --dir or the pager file is made.
      {{"write", dir / "base.c", "capcode1=7", "--virtual", missing, "--dir", work}, kExitUsage,
       "capcode1: \"7\" is out of range"},
      {{"write", dir / "base.c", "game=on", "game=off", "--virtual", missing, "--dir", work}, kExitUsage,
       "game is given twice"},
      {{"write", dir / "none.c", "--virtual", missing, "--dir", work}, kExitCouldNot, "none.c: cannot read"},
      {{"read", "--dir", "--quiet", dir / "x.bin", "--virtual", pager}, kExitUsage,
       "--dir needs DIR, not the option --quiet"},
      {{"read", "--virtual", pager}, kExitUsage, "usage: t726prog read FILE"},
      {{"show", dir / "base.c", "--quiet"}, kExitUsage, "show FILE does not take --quiet"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {T726_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    e2e::RunResult r = RunCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.error_output;
    // check reports on standard output, as a failing step.
    const std::string said = c.args[0] == "check" ? r.output : r.error_output;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
    EXPECT_FALSE(std::filesystem::exists(missing)) << c.args[0];
    EXPECT_FALSE(std::filesystem::exists(work)) << c.args[0];
  }
  // write makes the missing pager, and says so.
  e2e::RunResult r = RunCommand({T726_BINARY, "write", dir / "base.c", "--virtual", missing, "--dir", work});
  EXPECT_EQ(r.status, kExitOk) << r.error_output;
  EXPECT_NE(r.error_output.find(missing + ": a new virtual pager, erased"), std::string::npos) << r.error_output;
}

TEST(PagerCommandLine, ProgressOnlyOnATerminal) {
  T726_SKIP_WITHOUT_PSEUDO_TERMINAL();
  TempDir dir;
  WriteText(dir / "base.c", DefaultImageFileText());
  e2e::RunResult r = RunWithTerminalStderr(
      {T726_BINARY, "write", dir / "base.c", "--virtual", dir / "p.bin", "--dir", dir / "work"});
  EXPECT_EQ(r.status, 0) << r.error_output;
  for (const char* phase : {"\rwaiting for the pager", "\rbacking up 128/128", "\rbacking up again 128/128",
                            "\rwriting 128/128", "\rverifying again 128/128"})
    EXPECT_NE(r.error_output.find(phase), std::string::npos) << phase;
  // The line is blanked at the end, so the next prompt starts clean.
  EXPECT_EQ(r.error_output.back(), '\r');

  r = RunWithTerminalStderr({T726_BINARY, "read", "--quiet", dir / "r.bin", "--virtual", dir / "p.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error_output, "") << "--quiet leaves only errors";
}

}  // namespace
}  // namespace t726

namespace t726 {
namespace {

// What make demo puts in a missing demo pager: a pager that F2 reads at once,
// and that looks like nothing the default image holds.
TEST(PagerCommandLine, TheDemoSampleProgramsAPagerOfItsOwn) {
  e2e::TempDir dir;
  const std::string sample = std::string(T726_SOURCE_DIR) + "/demo/sample-pager.c";
  e2e::RunResult w = e2e::RunCommand({T726_BINARY, "write", sample, "--virtual", dir / "pager.bin", "--dir",
                                      dir / "tmp", "--quiet"});
  ASSERT_EQ(w.status, 0) << w.error_output;
  EXPECT_EQ(w.output + w.error_output, "");
  e2e::RunResult show = e2e::RunCommand({T726_BINARY, "show", "--virtual", dir / "pager.bin"});
  ASSERT_EQ(show.status, 0) << show.error_output;
  for (const char* line : {"serial_number: 87654321\n", "frequency_mhz: 152.8400\n", "fd1_title: NEWS\n",
                           "fd2_title: WEATHER\n", "capcode1: 1000001\n", "checksums: ok\n"})
    EXPECT_NE(show.output.find(line), std::string::npos) << line;
  EXPECT_EQ(show.output.find("hello_message: WELCOME"), std::string::npos);
}

}  // namespace
}  // namespace t726
