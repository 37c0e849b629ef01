#include "terminal/terminal.h"

#include <ncurses.h>
// The curses macro of this name would rename Keyboard::getch below.
#undef getch

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/cp437.h"
#include "platform/quit_signals.h"

namespace t726 {

namespace {

// DOS numbers its colours with blue in bit 0 and red in bit 2; curses the
// other way round.
constexpr short kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The PC's text-mode palette (VGA), as 0xRRGGBB in DOS colour order.
constexpr uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

struct ExtendedKey {
  int curses;
  int dos;
};

constexpr ExtendedKey kExtendedKeys[] = {
    {KEY_UP, key::kUp},       {KEY_DOWN, key::kDown}, {KEY_LEFT, key::kLeft},
    {KEY_RIGHT, key::kRight}, {KEY_PPAGE, key::kPgUp}, {KEY_NPAGE, key::kPgDn},
    {KEY_HOME, key::kHome},   {KEY_END, key::kEnd},   {KEY_IC, key::kIns},
    {KEY_DC, key::kDel},
    // The keypad's corners, as terminals that report them send them.
    {KEY_A1, key::kHome},     {KEY_A3, key::kPgUp},   {KEY_C1, key::kEnd},
    {KEY_C3, key::kPgDn},
    {KEY_F(1), key::kF1},     {KEY_F(2), key::kF2},   {KEY_F(3), key::kF3},
    {KEY_F(4), key::kF4},     {KEY_F(5), key::kF5},   {KEY_F(6), key::kF6},
    {KEY_F(7), key::kF7},     {KEY_F(8), key::kF8},   {KEY_F(9), key::kF9},
    {KEY_F(10), key::kF10},
};

constexpr int kReadSliceMs = 100;
// Reads that fail this fast, this many times in a row, mean the input has
// gone (a closed pty, stdin at end of file) rather than a quiet keyboard.
constexpr long kFastErrorNs = 10'000'000;
constexpr int kFastErrorLimit = 50;

}  // namespace

short Xterm256Colour(uint32_t rgb) {
  // The 6x6x6 cube (levels 0, 95, 135, ... 255) from 16, then 24 greys
  // (8, 18, ... 238) from 232; the nearest by squared distance. The first
  // 16 are left alone: they are the terminal's own palette.
  auto distance = [rgb](int r, int g, int b) {
    int dr = r - int(rgb >> 16 & 0xFF), dg = g - int(rgb >> 8 & 0xFF), db = b - int(rgb & 0xFF);
    return dr * dr + dg * dg + db * db;
  };
  auto level = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
  int best = 16, best_distance = 1 << 30;
  for (int i = 0; i < 216; ++i) {
    int d = distance(level(i / 36), level(i / 6 % 6), level(i % 6));
    if (d < best_distance) best = 16 + i, best_distance = d;
  }
  for (int i = 0; i < 24; ++i) {
    int v = 8 + 10 * i;
    int d = distance(v, v, v);
    if (d < best_distance) best = 232 + i, best_distance = d;
  }
  return short(best);
}

namespace {

long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1'000'000'000L + ts.tv_nsec;
}

// The quit signals are only noted (QuitSignals) and answered in getch(),
// between commands.
Terminal* g_active = nullptr;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_old_fatal[std::size(kFatalSignals)];

// What a fatal signal needs to give the terminal back without curses (whose
// functions must not run in a handler): the saved tty modes and the reset
// strings, prepared while the program was well.
struct FatalRestore {
  int in_fd = -1;
  int out_fd = -1;
  bool have_modes = false;
  termios modes{};
  char reset[256] = {};
  size_t reset_len = 0;
} g_fatal;

extern "C" void OnFatalSignal(int sig) {
  if (g_fatal.out_fd >= 0 && g_fatal.reset_len > 0) {
    ssize_t ignored = write(g_fatal.out_fd, g_fatal.reset, g_fatal.reset_len);
    (void)ignored;
  }
  if (g_fatal.have_modes) tcsetattr(g_fatal.in_fd, TCSANOW, &g_fatal.modes);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_old_fatal[i], nullptr);
  // Delivered again on return with the previous disposition.
  raise(sig);
}

void RestoreAtExit() {
  if (g_active) g_active->restore();
}

// A string capability of the terminal; null where it has none or `name`
// is no string capability.
const char* Cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void AppendCap(const char* name) {
  const char* s = Cap(name);
  if (s == nullptr) return;
  size_t n = std::strlen(s);
  if (g_fatal.reset_len + n >= sizeof g_fatal.reset) return;
  std::memcpy(g_fatal.reset + g_fatal.reset_len, s, n);
  g_fatal.reset_len += n;
}

}  // namespace

struct Terminal::Curses {
  SCREEN* screen = nullptr;
  // Attributes and colour pair for each DOS attribute byte (background 0-7,
  // foreground 0-15), computed once.
  struct Look {
    attr_t attrs = A_NORMAL;
    short pair = 0;
  };
  std::array<Look, 128> looks{};
};

std::unique_ptr<Terminal> Terminal::Open(FILE* out, FILE* in, const TerminalOptions& options,
                                         std::string* error) {
  std::unique_ptr<Terminal> t(new Terminal());
  if (!t->start(out, in, options, error)) return nullptr;
  return t;
}

bool Terminal::start(FILE* out, FILE* in, const TerminalOptions& options, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (out == nullptr || in == nullptr || fileno(out) < 0 || fileno(in) < 0)
    return fail("the terminal streams have no file descriptor");
  if (options.handle_signals && g_active != nullptr)
    return fail("another terminal already handles the signals");

  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // The shell's modes, before curses changes them, for a fatal signal.
  termios shell_modes{};
  const bool have_modes = isatty(fileno(in)) && tcgetattr(fileno(in), &shell_modes) == 0;

  // Our handlers go in before newterm(): curses installs its own for
  // SIGINT and SIGTERM only where it finds the default disposition.
  if (options.handle_signals) quit_signals_ = std::make_unique<QuitSignals>();
  if (std::string why = open_screen(out, in, options); !why.empty()) {
    quit_signals_.reset();
    return fail(std::move(why));
  }
  handles_signals_ = options.handle_signals;
  set_input_modes();
  set_up_colours();
  set_up_glyphs();
  if (handles_signals_) take_fatal_signals(out, in, have_modes ? &shell_modes : nullptr);
  check_size();
  return true;
}

std::string Terminal::open_screen(FILE* out, FILE* in, const TerminalOptions& options) {
  const char* type = options.term_type ? options.term_type : std::getenv("TERM");
  curses_ = std::make_unique<Curses>();
  curses_->screen = newterm(options.term_type, out, in);
  if (curses_->screen == nullptr) {
    if (type == nullptr || *type == '\0') return "TERM is not set: the terminal type is unknown";
    return std::string("no terminal description for TERM=") + type;
  }
  select();
  // Without cursor addressing (TERM=dumb, a printing terminal) the form
  // would come out as one long smear of text.
  if (Cap("cup") == nullptr) {
    endwin();
    delscreen(curses_->screen);
    curses_->screen = nullptr;
    return std::string("no cursor addressing for TERM=") + (type ? type : "");
  }
  return {};
}

void Terminal::set_input_modes() {
  raw();  // Ctrl-C, Ctrl-Z and Ctrl-S are key bytes like any other
  noecho();
  nonl();  // Enter arrives as CR, as the DOS keyboard gives it
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  set_escdelay(25);
  wtimeout(stdscr, kReadSliceMs);
}

void Terminal::set_up_colours() {
  // Colour pairs by formula: pair = background * foregrounds + (foreground ^ 7).
  // The XOR makes light grey on black, the console's own colours, pair 0,
  // so an 8-colour terminal with 64 pairs holds all of them. With 256
  // colours the pairs use DOS numbers and the VGA shades: a terminal's own
  // 16-colour palette may put bright yellow on light grey at about 1.2:1.
  if (has_colors() && start_color() == OK) {
    int nfg = COLORS >= 16 ? 16 : 8;
    if (COLOR_PAIRS >= nfg * 8) {
      colour_count_ = COLORS >= 256 ? 256 : nfg;
      if (colour_count_ == 256) {
        assume_default_colors(Xterm256Colour(kVgaPalette[kLightGrey]), Xterm256Colour(kVgaPalette[kBlack]));
        for (int p = 1; p < 128; ++p)
          init_pair(short(p), Xterm256Colour(kVgaPalette[(p % 16) ^ 7]), Xterm256Colour(kVgaPalette[p / 16]));
      } else {
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int p = 1; p < nfg * 8; ++p) init_pair(short(p), short((p % nfg) ^ 7), short(p / nfg));
      }
    }
  }
  for (int attr = 0; attr < 128; ++attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    Curses::Look& look = curses_->looks[attr];
    if (colour_count_ == 0) {
      look.attrs = (fg >= 8 ? A_BOLD : A_NORMAL) | (bg != 0 ? A_REVERSE : A_NORMAL);
      continue;
    }
    if (colour_count_ == 256) {
      look.pair = short(bg * 16 + (fg ^ 7));
      continue;
    }
    int fgc = kDosToCurses[fg & 7];
    if (fg >= 8) {
      if (colour_count_ == 16)
        fgc += 8;
      else
        look.attrs = A_BOLD;
    }
    look.pair = short(kDosToCurses[bg] * colour_count_ + (fgc ^ 7));
  }
}

void Terminal::set_up_glyphs() {
  for (int b = 0; b < 256; ++b) {
    wchar_t w = L'?';
    if (utf8_) {
      w = wchar_t(Cp437ToUnicode(uint8_t(b)));
      // A glyph the locale cannot show in one cell would shift the row.
      if (wcwidth(w) != 1) w = wchar_t(Cp437ToAscii(uint8_t(b)));
    } else {
      w = wchar_t(Cp437ToAscii(uint8_t(b)));
    }
    glyph_[b] = w;
  }
}

void Terminal::take_fatal_signals(FILE* out, FILE* in, const termios* shell_modes) {
  g_fatal.in_fd = fileno(in);
  g_fatal.out_fd = fileno(out);
  g_fatal.have_modes = shell_modes != nullptr;
  if (shell_modes) g_fatal.modes = *shell_modes;
  g_fatal.reset_len = 0;
  for (const char* cap : {"rmkx", "sgr0", "cnorm", "rmcup"}) AppendCap(cap);
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &sa, &g_old_fatal[i]);
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(RestoreAtExit) == 0;
  g_active = this;
}

Terminal::~Terminal() {
  if (!curses_ || curses_->screen == nullptr) return;
  restore();
  delscreen(curses_->screen);
}

void Terminal::select() const { set_term(curses_->screen); }

void Terminal::restore() {
  if (ended_ || !curses_ || curses_->screen == nullptr) return;
  ended_ = true;
  select();
  endwin();
  if (handles_signals_) {
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
    quit_signals_.reset();
    g_fatal = FatalRestore{};
    g_active = nullptr;
  }
}

void Terminal::force_repaint() {
  sent_valid_ = false;
  if (ended_) return;
  select();
  werase(stdscr);
  clearok(curscr, TRUE);
}

void Terminal::check_size() {
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  bool small = rows < Screen::kRows || cols < Screen::kCols;
  if (small) {
    too_small_ = true;
    show_notice();
    return;
  }
  if (too_small_ || !sent_valid_) {
    too_small_ = false;
    force_repaint();
    if (have_model_) paint(true);
  }
}

void Terminal::show_notice() {
  sent_valid_ = false;
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  // Wraps by itself in a narrow window; whatever does not fit is dropped.
  mvwaddstr(stdscr, 0, 0, kTooSmallNotice);
  wrefresh(stdscr);
}

void Terminal::present(const Screen& screen) {
  if (ended_) return;
  select();
  model_ = screen;
  have_model_ = true;
  if (screen.bells() != bells_rung_) {
    bells_rung_ = screen.bells();
    beep();
  }
  if (too_small_) return;
  paint(!sent_valid_);
}

void Terminal::paint(bool everything) {
  bool changed = everything;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      const Cell& c = model_.cell(col, row);
      Cell& was = sent_[row - 1][col - 1];
      if (!everything && c == was) continue;
      put_cell(col, row, c);
      was = c;
      changed = true;
    }
  }
  int cc = model_.cursor_col(), cr = model_.cursor_row();
  if (!changed && cc == sent_cursor_col_ && cr == sent_cursor_row_) return;
  wmove(stdscr, cr - 1, cc - 1);
  sent_cursor_col_ = cc;
  sent_cursor_row_ = cr;
  sent_valid_ = true;
  wrefresh(stdscr);
}

void Terminal::put_cell(int col, int row, Cell cell) {
  const Curses::Look& look = curses_->looks[cell.attr & 0x7F];
  wchar_t text[2] = {glyph_[cell.ch], L'\0'};
  cchar_t cc;
  setcchar(&cc, text, look.attrs, look.pair, nullptr);
  // The bottom-right cell reports an error (the cursor cannot move on
  // without scrolling) but is drawn.
  mvwadd_wch(stdscr, row - 1, col - 1, &cc);
}

int Terminal::getch() {
  if (quit_ || ended_) return kQuit;
  if (pending_ >= 0) {
    int code = pending_;
    pending_ = -1;
    return code;
  }
  select();
  for (;;) {
    if (handles_signals_ && QuitSignals::pending() != 0) {
      exit_status_ = ExitForSignal(QuitSignals::pending());
      quit_ = true;
      return kQuit;
    }
    long before = NowNs();
    int c = wgetch(stdscr);
    if (c == ERR) {
      if (NowNs() - before < kFastErrorNs) {
        if (++fast_errors_ >= kFastErrorLimit) {
          exit_status_ = ExitForSignal(SIGHUP);
          quit_ = true;
          return kQuit;
        }
      } else {
        fast_errors_ = 0;
      }
      continue;
    }
    fast_errors_ = 0;
    if (c == KEY_RESIZE) {
      // Whatever the terminal kept through the resize is not trusted.
      sent_valid_ = false;
      check_size();
      continue;
    }
    // Keys typed at a form the user cannot see would change settings blind.
    if (too_small_) continue;
    int b = decode(c);
    // An Esc with more bytes right behind it is Alt+key or a key sequence
    // the terminal description lacks, not the Esc key: ending the program
    // there would throw away every edit.
    if (b == 27) {
      int extended = escape_sequence();
      if (extended > 0) {
        pending_ = extended;
        return 0;
      }
      if (extended == 0) continue;
    }
    if (b >= 0) return b;
  }
}

int Terminal::escape_sequence() {
  wtimeout(stdscr, 0);
  int next = wgetch(stdscr);
  std::string sequence;
  if (next == '[' || next == 'O') {
    // The rest of an escape sequence, up to its final byte.
    sequence += char(next);
    int c = wgetch(stdscr);
    for (; c != ERR && !(c >= 0x40 && c <= 0x7E); c = wgetch(stdscr))
      if (sequence.size() < 16) sequence += char(c);
    if (c != ERR) sequence += char(c);
  }
  wtimeout(stdscr, kReadSliceMs);
  if (next == KEY_RESIZE) ungetch(KEY_RESIZE);
  if (next == ERR || next == KEY_RESIZE) return -1;
  // The page keys of today's terminals, where the terminal description has
  // none (vt100): the form would have no way to its second page.
  if (sequence == "[5~") return key::kPgUp;
  if (sequence == "[6~") return key::kPgDn;
  return 0;
}

namespace {

// Terminfo numbers F-keys with modifiers on from F13: twelve for Shift,
// twelve for Ctrl, twelve for Ctrl+Shift, twelve for Alt, then Alt+Shift.
// Ctrl+Shift counts as Ctrl and Alt+Shift as Alt, as the DOS keyboard had
// no codes for them. Zero for a number that is no F-key.
int ModifiedFunctionKey(int curses_key) {
  const int n = curses_key - KEY_F0;
  if (n < 11 || n > 63) return 0;
  const int modifier = (n - 1) / 12, f = (n - 1) % 12;  // f: 0 is F1
  constexpr int kTens[] = {0, key::kShiftF1, key::kCtrlF1, key::kCtrlF1, key::kAltF1, key::kAltF1};
  constexpr int kElevens[] = {key::kF11, key::kShiftF11, key::kCtrlF11, key::kCtrlF11, key::kAltF11,
                              key::kAltF11};
  if (f >= 10) return kElevens[modifier] + (f - 10);
  return kTens[modifier] + f;
}

}  // namespace

int Terminal::decode(int c) {
  for (const ExtendedKey& k : kExtendedKeys) {
    if (k.curses == c) {
      pending_ = k.dos;
      return 0;
    }
  }
  if (int code = ModifiedFunctionKey(c); code != 0) {
    pending_ = code;
    return 0;
  }
  switch (c) {
    // Ctrl-Space and Ctrl-@ send NUL, which would announce the next key as
    // an extended one (NUL then ';' would be F1). The PC keyboard gave them
    // as 0 and 3.
    case 0: pending_ = key::kNul; return 0;
    case KEY_ENTER: return 13;
    case KEY_BACKSPACE:
    case 127: return 8;
    default: break;
  }
  if (c >= 0 && c < 256) return c;
  return -1;  // a key the DOS keyboard does not have
}

}  // namespace t726
