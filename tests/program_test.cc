// Start-up on in-memory fakes: the port's idle state, the working image
// file, the calibration and the hand-over to the editor.
#include "shell/program.h"

#include <gtest/gtest.h>

#include "editor/session.h"
#include "image/default_image.h"
#include "cable/recording_port.h"

namespace t726 {
namespace {

class FirstKeyScreen : public Display {
 public:
  void present(const Screen& s) override {
    if (!seen) last = s;
    // The calibration shows its blank screen first; the editor's page follows.
    if (s.row_text(1).find("KVO") != std::string::npos) seen = true;
  }
  Screen last;
  bool seen = false;
};

struct ProgramStartUp : ::testing::Test {
  Screen screen;
  ScriptedKeyboard keyboard;
  MemoryFiles files;
  VirtualClock clock{500'000'000};  // half a second per reading: calibration ends at once
  RecordingPort port;
  Link link{port, clock};
  FirstKeyScreen display;
  Session session{screen, keyboard, files, clock, link, &display};
};

TEST_F(ProgramStartUp, FirstRunIdlesThePortCreatesTheDefaultImageAndEndsOnEsc) {
  link.DataPortData = 0;
  link.Dly20 = 0;
  keyboard.bytes({key::kEsc});
  EXPECT_EQ(StartUp(session), 0);
  std::vector<PortEvent> idle = {{PortEvent::Kind::kData, 0x0C}, {PortEvent::Kind::kControl, 0x0B}};
  EXPECT_EQ(port.events, idle) << "idle values and nothing else";
  EXPECT_EQ(link.DataPortData, 0x0C);
  EXPECT_EQ(link.Dly20, 1);
  EXPECT_EQ(session.ed.Pagenum, 1);
  EXPECT_EQ(files.files["medialp.c"], DefaultImageFileText());
  EXPECT_EQ(files.writes, 1);
  ASSERT_TRUE(display.seen);
  EXPECT_NE(display.last.row_text(3).find("1234567[7]"), std::string::npos);
  // ClearExit: the whole screen blank on black.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), std::string(80, ' ')) << row;
  EXPECT_EQ(screen.cell(1, 25).bg(), kBlack);
}

TEST_F(ProgramStartUp, AnExistingWorkingImageFileIsNeverReplaced) {
  struct Case {
    const char* content;
    bool unreadable;
  } cases[] = {
      {"", false},               // empty
      {"not an image", false},   // malformed
      {"12  34  ", false},       // short
      {"", true},                // there, but not readable
  };
  for (const Case& c : cases) {
    MemoryFiles f;
    f.files["medialp.c"] = c.content;
    if (c.unreadable) f.unreadable["medialp.c"] = "Permission denied";
    ScriptedKeyboard k;
    k.bytes({key::kEsc});
    Session s(screen, k, f, clock, link, nullptr);
    EXPECT_EQ(StartUp(s), 0);
    EXPECT_EQ(f.writes, 0) << c.content;
    EXPECT_EQ(f.files["medialp.c"], c.content);
  }
}

TEST_F(ProgramStartUp, WorkingImageThatCannotBeCreatedIsReportedAndTheEditorStillRuns) {
  files.unwritable["medialp.c"] = "Read-only file system";
  keyboard.bytes({key::kEsc});
  EXPECT_EQ(StartUp(session), 0);
  ASSERT_TRUE(display.seen);
  EXPECT_NE(display.last.row_text(21).find("medialp.c"), std::string::npos) << display.last.row_text(21);
}

TEST_F(ProgramStartUp, QuitFromTheKeyboardEndsWithItsStatus) {
  class Quitting : public Keyboard {
   public:
    int getch() override { return kQuit; }
    int exit_status() const override { return 143; }
  } quitting;
  Session s(screen, quitting, files, clock, link, nullptr);
  EXPECT_EQ(StartUp(s), 143);
  EXPECT_EQ(screen.row_text(1), std::string(80, ' '));
}

}  // namespace
}  // namespace t726
