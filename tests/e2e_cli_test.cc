// The program's command line as a user meets it: what goes to stdout and
// stderr, and the exit status, for the cases that end before the editor.
#include <fstream>

#include "image/default_image.h"
#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"

#include "platform/exclusive_lock.h"

namespace t726 {
namespace {

using e2e::RunCommand;
using e2e::TempDir;

TEST(CommandLine, HelpAndVersionGoToStdoutAndSucceed) {
  e2e::RunResult help = RunCommand({T726_BINARY, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--virtual FILE"), std::string::npos);
  EXPECT_NE(help.output.find("eedata1.c"), std::string::npos);
  EXPECT_EQ(help.error_output, "");

  e2e::RunResult version = RunCommand({T726_BINARY, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("t726prog ") + T726_VERSION + "\n");
}

TEST(CommandLine, MisuseEndsBeforeTheTerminalStarts) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--frobnicate"}, 2, "unknown option \"--frobnicate\""},
      {{"--dir"}, 2, "--dir needs DIR"},
      {{"--io", "0x37G"}, 2, "--io needs an address"},
      {{"--version", "extra"}, 2, "unexpected argument \"extra\""},
      {{"--bogus", "--version"}, 2, "unknown option \"--bogus\""},
      {{"--virtual", dir / "p.bin", "--virtual-fault", "melted"}, 2, "unknown pager fault \"melted\""},
      {{"set", dir / "none.c"}, 2, "usage: t726prog set FILE NAME=VALUE..."},
      // Everything else is right, but standard input is not a terminal.
      {{"--virtual", dir / "p.bin"}, kExitCouldNotStart, "needs a terminal"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {T726_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    e2e::RunResult r = RunCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.error_output.find(c.message), std::string::npos) << r.error_output;
    EXPECT_EQ(r.output, "") << c.args[0];
    if (c.status == 2) {
      EXPECT_NE(r.error_output.find("Usage: t726prog"), std::string::npos);
    }
  }
}

TEST(CommandLine, WithoutATerminalNothingIsMade) {
  TempDir dir;
  const std::string work = dir / "work";
  e2e::RunResult r = RunCommand({T726_BINARY, "--dir", work, "--virtual", work + "/pager.bin"});
  EXPECT_EQ(r.status, kExitCouldNotStart);
  EXPECT_NE(r.error_output.find("needs a terminal"), std::string::npos) << r.error_output;
  EXPECT_FALSE(std::filesystem::exists(work)) << "neither the directory nor the pager file";
}

TEST(CommandLine, StartUpFailuresOnATerminal) {
  T726_SKIP_WITHOUT_PSEUDO_TERMINAL();
  TempDir dir;
  std::ofstream(dir / "notadb.db") << std::string(4096, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--dir", "/proc/self/no/such/place"}, "cannot work in /proc/self/no/such/place"},
      // A register that cannot be opened: the editor never starts.
      {{"--register", dir / "notadb.db", "--virtual", dir / "p.bin", "--dir", dir / "w"}, "notadb.db: damaged"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {T726_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    e2e::RunResult r = e2e::RunOnTerminal(argv);
    EXPECT_EQ(r.status, kExitCouldNotStart) << c.args[0];
    EXPECT_NE(r.error_output.find(c.message), std::string::npos) << r.error_output;
  }
}

TEST(CommandLine, ASecondProgramInTheSameDirectoryIsRefusedAndItsFilesKept) {
  T726_SKIP_WITHOUT_PSEUDO_TERMINAL();
  TempDir dir;
  const std::string work = dir / "work";
  std::filesystem::create_directory(work);
  // A temporary file of the program already working there.
  const std::string tmp = work + "/medialp.c.tmpAb12Cd";
  std::ofstream(tmp) << "half";
  std::unique_ptr<ExclusiveLock> first = ExclusiveLock::ForDirectory(work);
  ASSERT_NE(first, nullptr);
  e2e::RunResult r = e2e::RunOnTerminal({T726_BINARY, "--dir", work, "--virtual", dir / "other.bin"});
  EXPECT_EQ(r.status, kExitCouldNotStart);
  EXPECT_EQ(r.error_output, "t726prog: " + work + " is in use by another t726prog\n");
  EXPECT_TRUE(std::filesystem::exists(tmp)) << "another program's temporary file stays";
  EXPECT_FALSE(std::filesystem::exists(work + "/medialp.c"));
}

// The subcommands as a script meets them: output, messages and exit status,
// with no terminal at all (standard input is not one here).
TEST(CommandLine, SubcommandsOnFilesWithTheirExitStatuses) {
  TempDir dir;
  const std::string image = dir / "medialp.c";
  {
    std::ofstream(image) << DefaultImageFileText();
  }
  e2e::RunResult r = RunCommand({T726_BINARY, "show", image});
  EXPECT_EQ(r.status, 0) << r.error_output;
  for (const char* line : {"serial_number: 12345678\n", "frequency_mhz: 155.9750\n",
                           "frequency_upper_mhz: 999.9999\n", "frequency_lower_mhz: 100.0000\n",
                           "password_enabled: ON\n", "password: 7395\n", "r_count: 512\n",
                           "n_count: 4688\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line;

  {
    std::string damaged(256, '\0');
    for (int i = 0; i < 256; ++i) damaged[size_t(i)] = char(DefaultImage().data[size_t(i)]);
    damaged[20] = char(damaged[20] ^ 0x40);  // in the second record
    std::ofstream(dir / "damaged.bin", std::ios::binary) << damaged;
  }
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string output, message;
  } steps[] = {
      {{"diff", image, image}, 0, "", ""},
      {{"set", image, "capcode1=77"}, 0, "capcode1: 1234567 -> 77\n", ""},
      {{"diff", dir / "medialp1.c", image}, kExitCouldNot, "", "medialp1.c: cannot read"},
      {{"set", image, "capcode1=7"}, 2, "", "capcode1: \"7\" is out of range 8-2097151"},
      {{"set", image, "serial_number=1"}, 2, "", "serial_number: read-only"},
      {{"set", image, "no_such=1"}, 2, "", "no setting is named \"no_such\""},
      {{"show", dir / "nothing.c"}, kExitCouldNot, "", "cannot read"},
      {{"set", image, "game=enable", "GAME=disable"}, kExitUsage, "", "game is given twice"},
      // A name or value echoed back cannot break the line or drive the terminal.
      {{"show", dir / "bad\nname\x1b[2J.c"}, kExitCouldNot, "", "/bad\\nname\\x1B[2J.c: cannot read"},
      {{"set", image, "fd1_title=\x1b]0;owned\x07"}, kExitUsage, "", "fd1_title: \"\\x1B]0;owned\\x07\" has a character"},
      // Said, but made: the editor takes such an image too, and F1 refuses it.
      {{"set", image, "capcode4=77"}, kExitOk, "capcode4: 1234568 -> 77\n",
       "t726prog: set: " + image + ": two of the shown capcodes are equal - write refuses it until that is changed"},
      {{"set", image, "capcode4=78", "fd1_length=100", "fd2_state=off", "fd3_state=off", "fd4_state=off",
        "fd5_state=off", "fd6_state=off", "fd7_state=off", "fd8_state=off", "fd9_state=off", "fda_state=off",
        "fdb_state=off", "fdc_state=off"},
       kExitOk, "", "folders are enabled but their lengths add up to less than 500 - write refuses it"},
      {{"set", dir / "damaged.bin", "game=enable"}, kExitCouldNot, "",
       "damaged.bin: record 2's checksum does not match (a damaged image; --repair recomputes the checksums) - not changed"},
  };
  for (const Step& s : steps) {
    std::vector<std::string> argv = {T726_BINARY};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    r = RunCommand(argv);
    EXPECT_EQ(r.status, s.status) << s.args[0] << " " << s.args.back() << ": " << r.error_output;
    if (s.status == kExitOk) {
      EXPECT_EQ(r.output.substr(0, s.output.size()), s.output) << s.args.back();
    } else {
      EXPECT_EQ(r.output, s.output) << s.args.back();
    }
    EXPECT_NE(r.error_output.find(s.message), std::string::npos) << r.error_output;
  }
  r = RunCommand({T726_BINARY, "diff", image, image});
  EXPECT_EQ(r.status, 0);
  r = RunCommand({T726_BINARY, "show", "--json", image});
  EXPECT_NE(r.output.find("\"capcode1\": 77,"), std::string::npos) << r.output;
}

// A pager command that failed before it reached the pager still leaves its
// row; a usage error leaves none.
TEST(CommandLine, EveryPagerCommandPastItsCommandLineWritesARow) {
  TempDir dir;
  const std::string image = dir / "medialp.c", log = dir / "run.csv", blocker = dir / "file";
  std::ofstream(image) << DefaultImageFileText();
  std::ofstream(blocker) << "in the way\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string result;  // how the row ends; empty: no row
  } cases[] = {
      {{"write", dir / "none.c", "--virtual", dir / "p.bin"}, kExitCouldNot, "none.c: cannot read (No such file"},
      {{"verify", image, "--virtual", dir / "none.bin"}, kExitCouldNot, "none.bin: no such virtual pager"},
      {{"write", image, "--virtual", dir / "p.bin", "--dir", blocker + "/sub"}, kExitCouldNot,
       "cannot work in " + blocker + "/sub"},
      {{"write", image, "--virtual", dir / "p.bin", "volume=1"}, kExitUsage, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log);
    std::vector<std::string> argv = {T726_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--log", log});
    e2e::RunResult r = RunCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.error_output;
    std::ifstream rows(log);
    std::string header, row;
    std::getline(rows, header);
    std::getline(rows, row);
    if (c.result.empty()) EXPECT_FALSE(std::filesystem::exists(log)) << row;
    else EXPECT_NE(row.find("," + c.args[0] + ",unknown,unknown,"), std::string::npos) << row;
    EXPECT_NE(row.find(c.result), std::string::npos) << row;
  }
}

// Output a script never got is no success: a full or closed standard
// output turns 0 into 3, with the reason on standard error.
TEST(CommandLine, OutputThatCannotBeWrittenIsStatusThree) {
  TempDir dir;
  const std::string image = dir / "medialp.c";
  std::ofstream(image) << DefaultImageFileText();
  struct Case {
    std::string redirect;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {">/dev/full", {"show", image}, kExitCouldNot, "cannot write the output: No space left on device"},
      {">/dev/full", {"--help"}, kExitCouldNot, "cannot write the output"},
      {">/dev/full", {"settings", "--json"}, kExitCouldNot, "cannot write the output"},
      {">&-", {"show", image}, kExitCouldNot, "standard output is closed"},
      {">&-", {"--version"}, kExitCouldNot, "standard output is closed"},
      // A status that already says more stays.
      {">/dev/full", {"show", dir / "none.c"}, kExitCouldNot, "none.c: cannot read"},
      {">/dev/full", {"set", image, "volume=1"}, kExitUsage, "no setting is named"},
      {">/dev/null", {"show", image}, kExitOk, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" " + c.redirect, T726_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    e2e::RunResult r = RunCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.redirect << " " << c.args[0] << ": " << r.error_output;
    if (c.message.empty()) EXPECT_EQ(r.error_output, "");
    else EXPECT_NE(r.error_output.find(c.message), std::string::npos) << r.error_output;
  }
  // A pager command's log row says what its status says.
  const std::string pager = dir / "pager.bin", log = dir / "run.csv";
  ASSERT_EQ(RunCommand({T726_BINARY, "write", image, "--virtual", pager, "--dir", dir / "work", "--quiet"}).status,
            kExitOk);
  e2e::RunResult read = RunCommand(
      {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", T726_BINARY, "read", dir / "copy.bin", "--virtual", pager, "--log", log});
  EXPECT_EQ(read.status, kExitCouldNot) << read.error_output;
  const std::string work = dir / "work";
  // A write whose output is lost (a full disk, a reader gone from the pipe)
  // is still logged and says what the pager holds, with a status that is
  // not "nothing written"; a trace that cannot be written fails a read.
  struct Lost {
    std::string shell, command;
    std::vector<std::string> args;
    int status;
    std::string said;
  } lost[] = {
      {"sh", "exec \"$0\" \"$@\" >/dev/full", {"write", image}, kExitNotRecorded,
       "cannot write the output: No space left on device (the pager holds the new image, verified"},
      {"bash", "set -o pipefail; \"$0\" \"$@\" | { exec 0<&-; sleep 1; }", {"write", image}, kExitNotRecorded,
       "cannot write the output: Broken pipe (the pager holds the new image, verified"},
      {"sh", "exec \"$0\" \"$@\"", {"read", "--trace", "/dev/full", dir / "copy2.bin"}, kExitCouldNot,
       "trace /dev/full: cannot write"},
  };
  for (const Lost& c : lost) {
    std::vector<std::string> argv = {c.shell, "-c", c.command, T726_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--virtual", pager, "--dir", work, "--log", log});
    e2e::RunResult r = RunCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.command << " " << c.args[0] << ": " << r.error_output;
    EXPECT_NE(r.error_output.find(c.said), std::string::npos) << r.error_output;
  }
  std::ifstream rows(log);
  std::string header;
  std::vector<std::string> row(4);
  std::getline(rows, header);
  for (std::string& each : row) std::getline(rows, each);
  EXPECT_TRUE(row[0].ends_with(",ok")) << "the row is the pager's result: " << row[0];
  EXPECT_TRUE(row[1].ends_with(",ok")) << row[1];
  EXPECT_TRUE(row[2].ends_with(",ok")) << row[2];
  EXPECT_NE(row[3].find("trace /dev/full: cannot write"), std::string::npos) << row[3];

  // With standard output closed, no file opened takes its place.
  e2e::RunResult r = RunCommand({"sh", "-c", "exec \"$0\" \"$@\" >&-", T726_BINARY, "set", image, "game=disable"});
  EXPECT_EQ(r.status, kExitCouldNot) << r.error_output;
  e2e::RunResult shown = RunCommand({T726_BINARY, "show", image});
  EXPECT_NE(shown.output.find("game: DISABLE\n"), std::string::npos) << shown.output;
}

}  // namespace
}  // namespace t726
