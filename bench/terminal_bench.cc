// What the terminal layer costs: bytes sent to the terminal and CPU time per
// present() for a single-field edit, a page change, a repaint from scratch
// and an unchanged screen, on pages the editor really draws. The terminal
// writes to a file (xterm-256color, UTF-8) whose growth is the byte count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "terminal/terminal.h"
#include "tests/editor_rig.h"

namespace t726 {
namespace {

struct Pages {
  Screen page1, page1_digit, page1_moved, page1_selection, page2;
};

// Page 1 of the default image, then after a typed capcode digit, a cursor
// move, a space bar on a selection field, and page 2.
const Pages& EditorPages() {
  static const Pages pages = [] {
    Pages p;
    EditorRig rig;
    Screen& screen = rig.screen;
    ScriptedKeyboard& keys = rig.keys;
    Session& s = rig.s;
    rig.Enter();
    p.page1 = screen;
    keys.type("9");
    EditorKey(s);
    p.page1_digit = screen;
    keys.press(key::kDown);
    EditorKey(s);
    EditorKey(s);  // the next loop head shows the moved cursor (the script is dry: it ends there)
    p.page1_moved = screen;
    keys.type(" ");
    EditorKey(s);
    p.page1_selection = screen;
    keys.press(key::kPgDn);
    EditorKey(s);
    EditorKey(s);
    p.page2 = screen;
    return p;
  }();
  return pages;
}

class CountingTerminal {
 public:
  CountingTerminal() {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    TerminalOptions options;
    options.term_type = "xterm-256color";
    std::string error;
    terminal = Terminal::Open(out_, in_, options, &error);
    if (!terminal) std::fprintf(stderr, "terminal: %s\n", error.c_str());
    take();
  }
  ~CountingTerminal() {
    terminal.reset();
    std::fclose(out_);
    std::fclose(in_);
  }
  // Bytes written since the last call; the file starts over each time.
  long take() {
    int fd = fileno(out_);
    long n = long(lseek(fd, 0, SEEK_CUR));
    if (ftruncate(fd, 0) != 0) std::abort();
    lseek(fd, 0, SEEK_SET);
    return n;
  }
  std::unique_ptr<Terminal> terminal;

 private:
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
};

// Alternates between screens a and b; with `repaint` every present starts
// from a terminal that is assumed to show nothing.
void PresentAlternating(benchmark::State& state, const Screen& a, const Screen& b, bool repaint) {
  CountingTerminal t;
  if (!t.terminal) {
    state.SkipWithError("no terminal");
    return;
  }
  t.terminal->present(a);
  t.take();
  long bytes = 0;
  int64_t n = 0;
  for (auto _ : state) {
    if (repaint) t.terminal->force_repaint();
    t.terminal->present((n & 1) ? a : b);
    ++n;
    if ((n & 255) == 0) {
      state.PauseTiming();
      bytes += t.take();
      state.ResumeTiming();
    }
  }
  bytes += t.take();
  state.counters["bytes_per_present"] = n ? double(bytes) / double(n) : 0.0;
}

void BM_PresentCapcodeDigit(benchmark::State& state) {
  PresentAlternating(state, EditorPages().page1, EditorPages().page1_digit, false);
}
void BM_PresentSelectionStep(benchmark::State& state) {
  PresentAlternating(state, EditorPages().page1_moved, EditorPages().page1_selection, false);
}
void BM_PresentCursorMove(benchmark::State& state) {
  PresentAlternating(state, EditorPages().page1, EditorPages().page1_moved, false);
}
void BM_PresentPageChange(benchmark::State& state) {
  PresentAlternating(state, EditorPages().page1, EditorPages().page2, false);
}
void BM_PresentFullRepaint(benchmark::State& state) {
  PresentAlternating(state, EditorPages().page1, EditorPages().page1, true);
}
void BM_PresentUnchanged(benchmark::State& state) {
  PresentAlternating(state, EditorPages().page1, EditorPages().page1, false);
}

BENCHMARK(BM_PresentCapcodeDigit);
BENCHMARK(BM_PresentSelectionStep);
BENCHMARK(BM_PresentCursorMove);
BENCHMARK(BM_PresentPageChange);
BENCHMARK(BM_PresentFullRepaint);
BENCHMARK(BM_PresentUnchanged);

}  // namespace
}  // namespace t726
