// The program's command line as a user meets it: what goes to stdout and
// stderr, and the exit status, for the cases that end before the editor.
#include "tests/e2e_tmux.h"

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
      {{"--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"--dir"}, 2, "--dir needs DIR"},
      {{"--io", "0x37G"}, 2, "--io needs an address"},
      {{"--virtual", dir / "p.bin", "--virtual-fault", "melted"}, 1, "melted"},
      {{"--dir", "/proc/self/no/such/place"}, 1, "cannot work in /proc/self/no/such/place"},
      // Everything else is right, but standard input is not a terminal.
      {{"--virtual", dir / "p.bin"}, 1, "needs a terminal"},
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

}  // namespace
}  // namespace t726
