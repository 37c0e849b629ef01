// The terminal on a pseudo-terminal: keys typed at the far end come out in
// their DOS form; signals, resizes and a vanished terminal are handled.
#include "terminal/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/pseudo_terminal.h"

namespace t726 {
namespace {

class TerminalOnPty : public ::testing::Test {
 protected:
  void SetUp() override { T726_SKIP_WITHOUT_PSEUDO_TERMINAL(); }
  void open(bool handle_signals = false, const char* term = "xterm-256color") {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    tty_ = fdopen(slave_, "r+");
    ASSERT_NE(tty_, nullptr);
    TerminalOptions options;
    options.term_type = term;
    options.handle_signals = handle_signals;
    std::string error;
    terminal_ = Terminal::Open(tty_, tty_, options, &error);
    ASSERT_NE(terminal_, nullptr) << error;
  }
  void TearDown() override { shut(); }
  void shut() {
    terminal_.reset();
    if (tty_) std::fclose(tty_);
    if (master_ >= 0) close(master_);
    tty_ = nullptr;
    master_ = -1;
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Keys up to and including the sentinel 'z'.
  std::vector<int> keys_until_z() {
    std::vector<int> got;
    for (int i = 0; i < 100; ++i) {
      int k = terminal_->getch();
      if (k == 'z' || k == Keyboard::kQuit) break;
      got.push_back(k);
    }
    return got;
  }
  void resize(int cols, int rows) {
    winsize ws{};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
    // The kernel signals the pty's foreground group, which this test is not.
    raise(SIGWINCH);
  }
  // Until the key reader has taken everything typed. The pty hands bytes
  // over asynchronously, so the queue must stay empty across a short pause.
  void wait_until_read() {
    for (int quiet = 0, i = 0; quiet < 2 && i < 500; ++i) {
      int pending = 0;
      ioctl(slave_, FIONREAD, &pending);
      quiet = pending == 0 ? quiet + 1 : 0;
      poll(nullptr, 0, 20);
    }
  }
  // Reads what the terminal sent until `text` shows up (or 10 s pass).
  bool saw_output(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) output_.append(buf, size_t(n));
      }
      if (output_.find(text) != std::string::npos) return true;
    }
    return false;
  }

  int master_ = -1, slave_ = -1;
  FILE* tty_ = nullptr;
  std::unique_ptr<Terminal> terminal_;
  std::string output_;
};

TEST_F(TerminalOnPty, KeysArriveInTheirDosForm) {
  open();
  struct Case {
    const char* bytes;
    std::vector<int> want;
  } cases[] = {
      {"\x1bOA", {0, key::kUp}},      {"\x1bOB", {0, key::kDown}},    {"\x1bOD", {0, key::kLeft}},
      {"\x1bOC", {0, key::kRight}},   {"\x1b[5~", {0, key::kPgUp}},   {"\x1b[6~", {0, key::kPgDn}},
      {"\x1bOH", {0, key::kHome}},    {"\x1bOF", {0, key::kEnd}},     {"\x1b[2~", {0, key::kIns}},
      {"\x1b[3~", {0, key::kDel}},    {"\x1bOP", {0, key::kF1}},      {"\x1bOS", {0, key::kF4}},
      {"\x1b[17~", {0, key::kF6}},    {"\x1b[18~", {0, key::kF7}},    {"\x1b[21~", {0, key::kF10}},
      {"\r", {13}},                   {"\x7f", {8}},                  {"\b", {8}},
      {"\t", {9}},                    {"\x03", {3}},                  {"\x13", {19}},
      {"7", {'7'}},                   {"\xc3\xa9", {0xC3, 0xA9}},
      // F-keys with Shift, Ctrl and Alt reach the key loop as the DOS
      // keyboard's codes for them, so they blank the message row there.
      {"\x1b[1;2P", {0, key::kShiftF1}}, {"\x1b[15;2~", {0, key::kShiftF1 + 4}},
      {"\x1b[1;5P", {0, key::kCtrlF1}},  {"\x1b[21;5~", {0, key::kCtrlF1 + 9}},
      {"\x1b[1;3R", {0, key::kAltF1 + 2}}, {"\x1b[23~", {0, key::kF11}},
      {"\x1b[24;2~", {0, key::kShiftF11 + 1}}, {"\x1b[24;6~", {0, key::kCtrlF11 + 1}},
      // Alt+key and a sequence the terminal does not describe: not the Esc
      // key, so they must not end the program; nothing arrives.
      {"\x1bx", {}},                  {"\x1b[99~", {}},               {"\x1bOZ", {}},
  };
  for (const Case& c : cases) {
    type(std::string(c.bytes) + "z");
    EXPECT_EQ(keys_until_z(), c.want) << testing::PrintToString(std::string(c.bytes));
  }
  // NUL (Ctrl-Space) is a key of its own, never the start of another.
  type(std::string("\0;z", 3));
  EXPECT_EQ(keys_until_z(), (std::vector<int>{0, key::kNul, ';'}));
  // A lone Esc is Esc once the escape delay has run out.
  type("\x1b");
  EXPECT_EQ(terminal_->getch(), 27);
}

TEST_F(TerminalOnPty, PageKeysAndDelOnAVt100) {
  // vt100 describes no page keys: the keypad's 9 and 3 and the sequences
  // today's terminals send for PgUp and PgDn change the page all the same.
  open(false, "vt100");
  struct Case {
    const char* bytes;
    std::vector<int> want;
  } cases[] = {
      {"\x1bOs", {0, key::kPgUp}}, {"\x1bOn", {0, key::kPgDn}},
      {"\x1b[5~", {0, key::kPgUp}}, {"\x1b[6~", {0, key::kPgDn}},
      {"\x1bOP", {0, key::kF1}},   {"\x1b[7~", {}},
      // Its Backspace is ^H, so DEL arrives as itself: it must not become a
      // character typed into a title.
      {"\x7f", {8}},
  };
  for (const Case& c : cases) {
    type(std::string(c.bytes) + "z");
    EXPECT_EQ(keys_until_z(), c.want) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST_F(TerminalOnPty, TerminationSignalEndsTheKeyReadWithItsStatus) {
  // SIGQUIT as well: by default it would end the program mid-write and
  // leave the terminal raw.
  for (int sig : {SIGTERM, SIGQUIT, SIGINT, SIGHUP}) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    open(/*handle_signals=*/true);
    raise(sig);
    EXPECT_EQ(terminal_->getch(), Keyboard::kQuit) << sig;
    EXPECT_EQ(terminal_->exit_status(), 128 + sig);
    EXPECT_EQ(terminal_->getch(), Keyboard::kQuit) << "stays ended";
    shut();
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler) << "the previous disposition of " << sig << " is back";
  }
}

TEST(Terminal, RefusesATerminalThatCannotAddressTheCursor) {
  FILE* out = std::fopen("/dev/null", "w");
  FILE* in = std::fopen("/dev/null", "r");
  TerminalOptions options;
  options.term_type = "dumb";
  std::string error;
  EXPECT_EQ(Terminal::Open(out, in, options, &error), nullptr);
  EXPECT_EQ(error, "no cursor addressing for TERM=dumb");
  std::fclose(out);
  std::fclose(in);
}

TEST_F(TerminalOnPty, VanishedTerminalEndsTheKeyReadAsAHangup) {
  open();
  close(master_);
  master_ = -1;
  EXPECT_EQ(terminal_->getch(), Keyboard::kQuit);
  EXPECT_EQ(terminal_->exit_status(), 128 + SIGHUP);
}

TEST_F(TerminalOnPty, SmallWindowShowsTheNoticeAndIgnoresKeysUntilEnlarged) {
  open();
  Screen page;
  page.cputs("PAGE-ONE");
  terminal_->present(page);
  ASSERT_TRUE(saw_output("PAGE-ONE"));

  // The far end shrinks the window and types; once the notice is up it
  // enlarges the window and types again, while this thread reads keys.
  output_.clear();
  bool saw_notice = false, saw_page = false;
  std::thread far_end([&] {
    resize(60, 20);
    saw_notice = saw_output(Terminal::kTooSmallNotice);
    type("a");
    wait_until_read();
    output_.clear();
    resize(80, 25);
    saw_page = saw_output("PAGE-ONE");
    type("bz");
  });
  std::vector<int> keys = keys_until_z();
  far_end.join();
  EXPECT_TRUE(saw_notice);
  EXPECT_TRUE(saw_page) << "the page comes back";
  EXPECT_EQ(keys, std::vector<int>{'b'}) << "'a' went to a form nobody could see";
  EXPECT_FALSE(terminal_->too_small());
}

}  // namespace
}  // namespace t726
