// The terminal driven on a plain file, so every byte it sends can be
// counted and inspected.
#include "terminal/terminal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace t726 {
namespace {

class TerminalOnFile : public ::testing::Test {
 protected:
  void open(const char* locale, const char* term = "xterm-256color") {
    saved_locale_ = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    // A file has no window size; curses takes it from these.
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    std::string error;
    TerminalOptions options;
    options.term_type = term;
    terminal_ = Terminal::Open(out_, in_, options, &error);
    ASSERT_NE(terminal_, nullptr) << error;
    taken_ = size();
  }
  void TearDown() override {
    terminal_.reset();
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    if (!saved_locale_.empty()) std::setlocale(LC_CTYPE, saved_locale_.c_str());
  }
  long size() const {
    struct stat st {};
    fstat(fileno(out_), &st);
    return long(st.st_size);
  }
  // What the terminal wrote since the last call.
  std::string sent() {
    long now = size();
    std::string s(size_t(now - taken_), '\0');
    pread(fileno(out_), s.data(), s.size(), taken_);
    taken_ = now;
    return s;
  }

  std::unique_ptr<Terminal> terminal_;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  long taken_ = 0;
  std::string saved_locale_;
};

// A page with every byte value and every colour in it.
Screen BusyPage() {
  Screen s;
  for (int i = 0; i < 80 * 25; ++i) {
    s.textcolor(i % 16);
    s.textbackground((i / 16) % 8);
    s.putglyph(uint8_t(i));
  }
  s.gotoxy(10, 3);
  return s;
}

TEST_F(TerminalOnFile, SendsOnlyTheCellsThatChanged) {
  open("C.UTF-8");
  Screen page = BusyPage();
  terminal_->present(page);
  size_t full = sent().size();

  terminal_->present(page);
  EXPECT_EQ(sent().size(), 0u) << "nothing changed, nothing sent";

  page.gotoxy(40, 12);
  page.textcolor(kWhite);
  page.textbackground(kLightGrey);
  page.putglyph('X');
  terminal_->present(page);
  size_t one = sent().size();
  EXPECT_GT(one, 0u);
  EXPECT_LT(one, 80u) << "a move, the colours (long codes with 256 colours), one glyph and the colours back";
  EXPECT_GT(full, 2000u);

  terminal_->force_repaint();
  terminal_->present(page);
  EXPECT_GT(sent().size(), full / 2) << "a repaint sends the whole page again";
}

TEST_F(TerminalOnFile, Utf8GlyphsForEveryByteAndNoControlCodes) {
  open("C.UTF-8");
  ASSERT_TRUE(terminal_->utf8());
  terminal_->present(BusyPage());
  std::string out = sent();
  for (const char* glyph : {"\u263A", "\u266A", "\u2190", "\u2302", "\u00C7", "\u2554", "\u00A0"})
    EXPECT_NE(out.find(glyph), std::string::npos) << glyph;
  // Only the movement and escape codes curses itself uses may appear;
  // a cell byte such as 0x07, 0x0C or 0x0E must never reach the terminal.
  for (unsigned char c : out) {
    bool allowed = c >= 0x20 || c == 0x1B || c == '\r' || c == '\n' || c == '\b' || c == '\t';
    EXPECT_TRUE(allowed) << "control byte " << int(c);
    if (!allowed) break;
  }
}

TEST_F(TerminalOnFile, AsciiStandInsOutsideUtf8) {
  open("C");
  ASSERT_FALSE(terminal_->utf8());
  terminal_->present(BusyPage());
  std::string out = sent();
  for (unsigned char c : out) {
    ASSERT_LT(c, 0x80) << "an eight-bit byte on a terminal without UTF-8";
    bool allowed = c >= 0x20 || c == 0x1B || c == '\r' || c == '\n' || c == '\b' || c == '\t';
    ASSERT_TRUE(allowed) << "control byte " << int(c);
  }
}

TEST_F(TerminalOnFile, DosColoursMapOntoTerminalColours) {
  open("C.UTF-8", "rxvt-unicode");  // 88 colours: the terminal's own 16 are used
  ASSERT_EQ(terminal_->colours(), 16);
  Screen s;
  s.textbackground(kBlue);
  s.textcolor(kWhite);
  s.cputs("T");
  s.textbackground(kRed);
  s.textcolor(kLightCyan);
  s.cputs("R");
  terminal_->present(s);
  std::string out = sent();
  EXPECT_NE(out.find("\x1b[48;5;4m"), std::string::npos) << "DOS blue is curses 4";
  EXPECT_NE(out.find("\x1b[38;5;15m"), std::string::npos) << "DOS white is bright white, 15";
  EXPECT_NE(out.find("\x1b[48;5;1m"), std::string::npos) << "DOS red is curses 1";
  EXPECT_NE(out.find("\x1b[38;5;14m"), std::string::npos) << "DOS light cyan, 11, is curses cyan 6 + 8 = 14";
}

TEST(Xterm256Colour, VgaShadesGoToTheirNearestIndex) {
  struct Case {
    uint32_t rgb;
    short index;
  } cases[] = {
      {0x000000, 16},  {0x0000AA, 19},  {0xAA5500, 130}, {0xAAAAAA, 248}, {0x555555, 240},
      {0x5555FF, 63},  {0xFFFF55, 227}, {0xFFFFFF, 231}, {0xFF55FF, 207},
  };
  for (const Case& c : cases) EXPECT_EQ(Xterm256Colour(c.rgb), c.index) << std::hex << c.rgb;
}

TEST_F(TerminalOnFile, TwoHundredFiftySixColoursShowTheVgaPalette) {
  open("C.UTF-8");
  ASSERT_EQ(terminal_->colours(), 256);
  Screen s;
  s.textbackground(kLightGrey);
  s.textcolor(kYellow);  // a label on the form
  s.cputs("L");
  s.textcolor(kWhite);   // a typed value
  s.cputs("V");
  s.textbackground(kBlue);
  s.textcolor(kLightGrey);
  s.cputs("B");
  terminal_->present(s);
  std::string out = sent();
  EXPECT_NE(out.find("48;5;248m"), std::string::npos) << "light grey #AAAAAA";
  EXPECT_NE(out.find("38;5;227m"), std::string::npos) << "yellow #FFFF55";
  EXPECT_NE(out.find("38;5;231m"), std::string::npos) << "white #FFFFFF";
  EXPECT_NE(out.find("48;5;19m"), std::string::npos) << "blue #0000AA";
}

TEST_F(TerminalOnFile, BellRingsOncePerRing) {
  open("C.UTF-8");
  Screen s;
  terminal_->present(s);
  sent();
  s.bell();
  terminal_->present(s);
  EXPECT_EQ(sent(), "\a");
  terminal_->present(s);
  EXPECT_EQ(sent(), "") << "rung once";
}

TEST_F(TerminalOnFile, EightColourTerminalShowsBrightColoursAsBold) {
  open("C.UTF-8", "xterm");
  ASSERT_EQ(terminal_->colours(), 8);
  Screen s;
  s.textbackground(kLightGrey);
  s.textcolor(kWhite);  // typed values on the form: must not vanish into the grey
  s.cputs("W");
  terminal_->present(s);
  std::string out = sent();
  EXPECT_TRUE(out.find("\x1b[1m") != std::string::npos || out.find("\x1b[0;1m") != std::string::npos)
      << "bold";
  EXPECT_NE(out.find("\x1b[47m"), std::string::npos) << "light grey background";
  EXPECT_NE(out.find("W"), std::string::npos);
}

}  // namespace
}  // namespace t726
