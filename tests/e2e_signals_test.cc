// The real program in tmux against signals, a window that shrinks and a
// second instance: the terminal comes back usable, a write to the pager is
// never cut short, the page survives a resize, and the pager file has one
// user at a time.
#include <csignal>
#include <cstdlib>
#include <sstream>

#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"

namespace t726 {
namespace {

using e2e::Shown;

class EndToEndSignals : public e2e::ProgramTest {};

// Whether `stty -a` shows the line discipline a shell expects back:
// canonical input with echo, as before curses took the terminal.
bool CookedModes(const std::string& stty) {
  bool icanon = false, echo = false;
  std::istringstream words(stty);
  for (std::string w; words >> w;) {
    if (w == "icanon") icanon = true;
    if (w == "echo") echo = true;
  }
  return icanon && echo;
}

TEST_F(EndToEndSignals, HangUpWhileIdleRestoresTheTerminalAndEndsWithItsStatus) {
  std::unique_ptr<e2e::ProgramRun> run = Start({"--virtual", "pager.bin"});
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(WaitForPage(run->tmux(), 1)) << run->tmux().Screen();
  ASSERT_TRUE(run->Signal(SIGHUP));
  std::optional<int> status = run->WaitForExit();
  ASSERT_TRUE(status.has_value()) << run->tmux().Screen();
  EXPECT_EQ(*status, 128 + SIGHUP);
  EXPECT_TRUE(CookedModes(run->tty_modes())) << run->tty_modes();
}

TEST_F(EndToEndSignals, TerminationDuringWriteWaitsForTheWriteAndVerifyToEnd) {
  std::unique_ptr<e2e::ProgramRun> run = Start({"--virtual", "pager.bin"});
  ASSERT_TRUE(run->started());
  e2e::TmuxSession& tmux = run->tmux();
  ASSERT_TRUE(WaitForPage(tmux, 1)) << tmux.Screen();
  ASSERT_TRUE(run->ProcessId().has_value());

  // F1 runs about a second on the virtual pager; its first message comes
  // before the port is switched, so the signal lands while it works.
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown("               Write to EEPROM.....")}})) << tmux.Screen();
  ASSERT_TRUE(run->Signal(SIGTERM));
  RecordProperty("signal_before_read_back", e2e::ReadFile(dir_ / "eedata.c") ? "no" : "yes");

  std::optional<int> status = run->WaitForExit();
  ASSERT_TRUE(status.has_value()) << tmux.Screen();
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_TRUE(CookedModes(run->tty_modes())) << run->tty_modes();
  // All 128 words are in the pager: the image of the working image file.
  std::string image = e2e::ReadFile(dir_ / "medialp.c").value_or("");
  std::string pager = e2e::ReadFile(dir_ / "pager.bin").value_or("");
  ASSERT_EQ(pager.size(), 256u);
  std::istringstream numbers(image);
  numbers >> std::hex;
  for (int i = 0; i < 256; ++i) {
    int byte = -1;
    numbers >> byte;
    ASSERT_EQ(uint8_t(pager[size_t(i)]), byte) << "byte " << i << " (word " << i / 2 << ")";
  }
  // The read-back of the verify ran too.
  EXPECT_TRUE(e2e::ReadFile(dir_ / "eedata.c").has_value());
}

TEST_F(EndToEndSignals, WindowShrunkAndEnlargedShowsThePageAsItWas) {
  std::unique_ptr<e2e::ProgramRun> run = Start({"--virtual", "pager.bin"});
  ASSERT_TRUE(run->started());
  e2e::TmuxSession& tmux = run->tmux();
  ASSERT_TRUE(WaitForPage(tmux, 1)) << tmux.Screen();
  // An edit on screen, so the page after the resize is the live one.
  tmux.SendKeys({"Down", "Space"});
  ASSERT_TRUE(tmux.WaitForRows(
      {{6, "TONE A : NUMERIC           ALPHA                 ALPHA             ALPHA"}}))
      << tmux.Screen();
  std::vector<std::string> before = tmux.Capture();

  tmux.Resize(60, 20);
  ASSERT_TRUE(tmux.WaitForText("t726prog needs an 80x25 terminal - enlarge this window")) << tmux.Screen();
  tmux.Resize(80, 25);
  EXPECT_TRUE(tmux.WaitForScreen([&](const std::vector<std::string>& rows) { return rows == before; }))
      << tmux.Screen();

  tmux.SendKeys({"Escape"});
  std::optional<int> status = run->WaitForExit();
  ASSERT_TRUE(status.has_value()) << tmux.Screen();
  EXPECT_EQ(*status, 0);
}

TEST_F(EndToEndSignals, SecondInstanceOnTheSamePagerFileOrDirectoryIsRefused) {
  std::unique_ptr<e2e::ProgramRun> first = Start({"--virtual", "pager.bin"});
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(WaitForPage(first->tmux(), 1)) << first->tmux().Screen();

  // In a directory of its own, so the pager file's lock is what refuses it.
  std::unique_ptr<e2e::ProgramRun> second = Start({"--dir", "second", "--virtual", "pager.bin"});
  ASSERT_TRUE(second->started());
  std::optional<int> status = second->WaitForExit();
  ASSERT_TRUE(status.has_value()) << second->tmux().Screen();
  EXPECT_NE(*status, 0);
  EXPECT_NE(second->error_output().find("pager.bin is in use"), std::string::npos) << second->error_output();

  // The same directory with another pager: the directory's lock refuses it.
  std::unique_ptr<e2e::ProgramRun> third = Start({"--virtual", "other.bin"});
  ASSERT_TRUE(third->started());
  status = third->WaitForExit();
  ASSERT_TRUE(status.has_value()) << third->tmux().Screen();
  EXPECT_EQ(*status, kExitCouldNotStart);
  EXPECT_NE(third->error_output().find(" is in use by another t726prog"), std::string::npos)
      << third->error_output();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/other.bin")) << "refused before the pager file is made";

  // The first goes on as before.
  EXPECT_FALSE(first->exited());
  first->tmux().SendKeys({"PageDown"});
  EXPECT_TRUE(WaitForPage(first->tmux(), 2)) << first->tmux().Screen();
  first->tmux().SendKeys({"Escape"});
  status = first->WaitForExit();
  ASSERT_TRUE(status.has_value()) << first->tmux().Screen();
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace t726
