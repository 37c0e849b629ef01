// The real program in tmux: edits on both pages as the user types them,
// read back from the pane, and nothing of them kept after Esc.
#include "image/default_image.h"
#include "tests/e2e_tmux.h"

namespace t726 {
namespace {

class EndToEndEditing : public e2e::ProgramTest {};

// Page 1 after the units digit of capcode [1] became 0 (frame digit 0 with
// it), "Hi" went into the title of FD1 (DEL after it typed nothing) and FD1
// was switched off.
constexpr const char* kEditedCapcodes =
    "ADDRESS: 1234560[0]        1234568[0]            1234569[1]        1234570[2]";
constexpr const char* kEditedFolder =
    "FD1[4A]: Hi11111111  OFF   ON   500   | FD7[5C]: 7777777777  ON    ON   500   |";
// Page 2 after BAUD RATE stepped from 1200 and "Hey" went over the hello message.
constexpr const char* kEditedBaudRate =
    "BAUD RATE        : 2400                 POCSAG POLARITY : NORMAL";
constexpr const char* kEditedHello = "HELLO MESSAGE    : HeyCOME TO KVO";

TEST_F(EndToEndEditing, EditsOnBothPagesShowAtOnceSurviveThePageChangeAndAreNotSaved) {
  std::unique_ptr<e2e::ProgramRun> run = Start({"--virtual", "pager.bin"});
  ASSERT_TRUE(run->started());
  e2e::TmuxSession& tmux = run->tmux();
  ASSERT_TRUE(WaitForPage(tmux, 1)) << tmux.Screen();

  // From the first digit of capcode [1] to its units digit.
  tmux.SendKeys({"Right", "Right", "Right", "Right", "Right", "Right"});
  tmux.SendText("0");
  ASSERT_TRUE(tmux.WaitForRows({{3, kEditedCapcodes}})) << tmux.Screen();
  // Down past TONE A-D into the title of FD1, then right out of the title
  // onto its STATE.
  tmux.SendKeys({"Down", "Down", "Down", "Down", "Down"});
  tmux.SendText("Hi");
  // DEL (127, what Backspace sends) and the Delete key type nothing and
  // leave the cursor where it is.
  tmux.SendText("\x7f");
  tmux.SendKeys({"BSpace", "DC"});
  tmux.SendKeys({"Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right", "Space"});
  ASSERT_TRUE(tmux.WaitForRows({{3, kEditedCapcodes}, {12, kEditedFolder}})) << tmux.Screen();

  tmux.SendKeys({"PageDown"});
  ASSERT_TRUE(WaitForPage(tmux, 2)) << tmux.Screen();
  tmux.SendKeys({"Space"});
  for (int i = 0; i < 11; ++i) tmux.SendKeys({"Down"});  // BAUD RATE to HELLO MESSAGE
  tmux.SendText("Hey");
  ASSERT_TRUE(tmux.WaitForRows({{3, kEditedBaudRate}, {14, kEditedHello}})) << tmux.Screen();

  // The page change decodes the image in memory, which holds the edits.
  tmux.SendKeys({"PageUp"});
  ASSERT_TRUE(WaitForPage(tmux, 1)) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitForRows({{3, kEditedCapcodes}, {12, kEditedFolder}})) << tmux.Screen();

  tmux.SendKeys({"Escape"});
  std::optional<int> status = run->WaitForExit();
  ASSERT_TRUE(status.has_value()) << tmux.Screen();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(e2e::ReadFile(dir_ / "medialp.c"), DefaultImageFileText());
  for (const char* file : {"medialp1.c", "eedata.c", "eedata1.c"})
    EXPECT_FALSE(e2e::ReadFile(dir_ / file).has_value()) << file;
  // The pager was never written: still an erased chip.
  EXPECT_EQ(e2e::ReadFile(dir_ / "pager.bin"), std::string(256, '\xff'));
}

}  // namespace
}  // namespace t726
