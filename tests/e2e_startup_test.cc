// The real program in tmux: first run, the small-window notice, Esc and a
// termination signal.
#include <sys/stat.h>

#include <csignal>

#include "image/default_image.h"
#include "tests/e2e_tmux.h"

namespace t726 {
namespace {

using e2e::TempDir;
using e2e::TmuxSession;

constexpr const char* kTitle =
    "Page 1 of 2                  KVO  T726C  PROGRAMMER                   VER. 2.01";
constexpr const char* kCapcodeRow =
    "ADDRESS: 1234567[7]        1234568[0]            1234569[1]        1234570[2]";
constexpr const char* kHelp1 =
    "F1:Write EEPROM  F2:Read EEPROM  F3:Save File  F4:Load File  PgUp/Dn:Change Page";
constexpr const char* kHelp2 = "F6:Address -1    F7:Address +1   SPACEBAR :change selection  Esc:QUIT";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    T726_SKIP_WITHOUT_TMUX();
    ASSERT_FALSE(dir_.path().empty());
  }
  void session(const std::vector<std::string>& args, int cols, int rows) {
    // The control files live beside the tmux socket, outside the work tree.
    control_ = std::make_unique<TempDir>();
    status_file_ = *control_ / "status";
    pid_file_ = *control_ / "pid";
    tmux_ = std::make_unique<TmuxSession>(
        dir_.path(), e2e::ProgramCommand(T726_BINARY, args, status_file_, pid_file_), cols, rows);
    ASSERT_TRUE(tmux_->started());
  }
  bool page_one_shown() {
    return tmux_->WaitForScreen([](const std::vector<std::string>& rows) {
      return rows.size() >= 25 && rows[0] == kTitle && rows[2] == kCapcodeRow && rows[23] == kHelp1 &&
             rows[24] == kHelp2;
    });
  }

  TempDir dir_;
  std::unique_ptr<TempDir> control_;
  std::unique_ptr<TmuxSession> tmux_;
  std::string status_file_, pid_file_;
};

TEST_F(EndToEnd, FirstRunCreatesTheDefaultImageShowsPageOneAndEscEnds) {
  session({"--dir", "work/site", "--virtual", "pager.bin"}, 80, 25);
  ASSERT_TRUE(page_one_shown()) << tmux_->Screen();
  // Ctrl-C is a key like any other: the program is still there for Esc.
  tmux_->SendKeys({"C-c"});
  tmux_->SendKeys({"Escape"});
  std::optional<int> status = e2e::WaitForStatus(status_file_);
  ASSERT_TRUE(status.has_value()) << tmux_->Screen();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(e2e::ReadFile(dir_ / "work/site/medialp.c"), DefaultImageFileText());
  // The pager file is where it was named from, not inside --dir.
  EXPECT_TRUE(e2e::ReadFile(dir_ / "pager.bin").has_value());
  EXPECT_FALSE(e2e::ReadFile(dir_ / "work/site/pager.bin").has_value());
}

TEST_F(EndToEnd, SmallWindowShowsTheNoticeUntilEnlarged) {
  session({"--virtual", "pager.bin"}, 60, 20);
  ASSERT_TRUE(tmux_->WaitForText("t726prog needs an 80x25 terminal - enlarge this window")) << tmux_->Screen();
  tmux_->Resize(80, 25);
  ASSERT_TRUE(page_one_shown()) << tmux_->Screen();
  tmux_->SendKeys({"Escape"});
  std::optional<int> status = e2e::WaitForStatus(status_file_);
  ASSERT_TRUE(status.has_value()) << tmux_->Screen();
  EXPECT_EQ(*status, 0);
}

TEST_F(EndToEnd, TerminationSignalRestoresTheTerminalAndEndsWithItsStatus) {
  session({"--virtual", "pager.bin"}, 80, 25);
  ASSERT_TRUE(page_one_shown()) << tmux_->Screen();
  std::optional<std::string> pid = e2e::ReadFile(pid_file_);
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(kill(pid_t(std::atoi(pid->c_str())), SIGTERM), 0);
  std::optional<int> status = e2e::WaitForStatus(status_file_);
  ASSERT_TRUE(status.has_value()) << tmux_->Screen();
  EXPECT_EQ(*status, 128 + SIGTERM);
}

TEST_F(EndToEnd, FifosInPlaceOfTheFilesAreRefusedAndSigquitEndsAsSigtermDoes) {
  ASSERT_EQ(mkfifo((dir_ / "medialp.c").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir_ / "medialp1.c").c_str(), 0644), 0);
  session({"--virtual", "pager.bin"}, 80, 25);
  ASSERT_TRUE(tmux_->WaitForText("medialp.c: not a regular file - editing the default image")) << tmux_->Screen();
  ASSERT_TRUE(page_one_shown()) << tmux_->Screen();
  tmux_->SendKeys({"F4"});
  ASSERT_TRUE(tmux_->WaitForText("medialp1.c: cannot read (not a regular file)")) << tmux_->Screen();
  std::optional<std::string> pid = e2e::ReadFile(pid_file_);
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(kill(pid_t(std::atoi(pid->c_str())), SIGQUIT), 0);
  std::optional<int> status = e2e::WaitForStatus(status_file_);
  ASSERT_TRUE(status.has_value()) << tmux_->Screen();
  EXPECT_EQ(*status, 128 + SIGQUIT);
}

}  // namespace
}  // namespace t726
