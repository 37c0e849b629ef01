// The user's terminal, through ncurses: shows the 80x25 screen model and
// reads keys in their DOS form. The only place in the program that knows
// about curses.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "terminal/display.h"
#include "terminal/keyboard.h"
#include "platform/quit_signals.h"
#include "terminal/screen.h"

struct termios;  // <termios.h>

namespace t726 {

struct TerminalOptions {
  // Terminal type for terminfo; null takes $TERM.
  const char* term_type = nullptr;
  // Hold back SIGINT, SIGTERM, SIGHUP and SIGQUIT (QuitSignals: getch()
  // then answers kQuit with status 128 + signal, between commands), restore the terminal on fatal signals and at
  // exit(). For the one terminal the program runs on; off for tests.
  bool handle_signals = false;
};

// The xterm 256-colour index nearest to a 0xRRGGBB shade.
short Xterm256Colour(uint32_t rgb);

class Terminal : public Keyboard, public Display {
 public:
  static constexpr const char* kTooSmallNotice =
      "t726prog needs an 80x25 terminal - enlarge this window";

  // A terminal on any pair of streams (the user's tty, a pty, a file that
  // counts bytes). Null with the reason in *error when curses cannot drive it.
  static std::unique_ptr<Terminal> Open(FILE* out, FILE* in, const TerminalOptions& options,
                                        std::string* error);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Sends the cells that differ from what the terminal already shows, then
  // puts the hardware cursor where the model has it.
  void present(const Screen& screen) override;
  // The next DOS key byte. Waits in short slices so a termination signal is
  // noticed between keys; resizes are handled here as well.
  int getch() override;
  int exit_status() const override { return exit_status_; }

  // Forget what the terminal shows: the next present() paints every cell.
  void force_repaint();
  // Leaves curses mode and gives the terminal back as it was; idempotent.
  void restore();

  bool utf8() const { return utf8_; }
  bool too_small() const { return too_small_; }
  int colours() const { return colour_count_; }

 private:
  struct Curses;
  Terminal() = default;
  // The phases of Open(): the curses screen on a terminal that can address
  // its cursor (empty, or why not), the input modes of the form, the colour
  // pairs and looks for the DOS attributes, the glyph for each code page
  // byte, and the handlers that give the terminal back on a fatal signal.
  bool start(FILE* out, FILE* in, const TerminalOptions& options, std::string* error);
  std::string open_screen(FILE* out, FILE* in, const TerminalOptions& options);
  void set_input_modes();
  void set_up_colours();
  void set_up_glyphs();
  void take_fatal_signals(FILE* out, FILE* in, const ::termios* shell_modes);
  void select() const;
  void check_size();
  void show_notice();
  void paint(bool everything);
  void put_cell(int col, int row, Cell cell);
  int decode(int curses_key);
  // After an Esc: -1 when it was the Esc key itself, 0 when it began
  // Alt+key or a sequence without meaning here (taken whole), or the
  // extended code of a page key the terminal description lacks.
  int escape_sequence();

  std::unique_ptr<Curses> curses_;
  // What the terminal was last told, so an update sends only the changes.
  std::array<std::array<Cell, Screen::kCols>, Screen::kRows> sent_{};
  bool sent_valid_ = false;
  int sent_cursor_col_ = 0, sent_cursor_row_ = 0;
  // The last model shown, kept to paint again after a resize.
  Screen model_;
  bool have_model_ = false;
  uint64_t bells_rung_ = 0;

  std::array<wchar_t, 256> glyph_{};
  bool utf8_ = false;
  int colour_count_ = 0;   // 0 (monochrome), 8, 16 or 256 (the VGA shades)
  bool too_small_ = false;
  int pending_ = -1;       // the extended code after a 0 byte
  int exit_status_ = 0;
  bool quit_ = false;
  int fast_errors_ = 0;    // reads that failed at once: the input is gone
  bool handles_signals_ = false;
  std::unique_ptr<QuitSignals> quit_signals_;
  bool ended_ = false;
};

}  // namespace t726
