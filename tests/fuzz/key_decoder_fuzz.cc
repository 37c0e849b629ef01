// The terminal's key decoder fed with arbitrary bytes, as a terminal of one
// of a few types would send them, through curses as the program runs it.
// The input ends in end of file, which must end the read. Every key that
// comes out is a byte, or a 0 followed by an extended code of the PC
// keyboard; the read ends, and no more keys come out than bytes went in.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal/terminal.h"

using namespace t726;

namespace {

bool IsExtendedCode(int code) {
  if (code == key::kNul) return true;
  if (code >= key::kF1 && code <= key::kF10) return true;
  for (int k : {key::kHome, key::kUp, key::kPgUp, key::kLeft, key::kRight, key::kEnd, key::kDown,
                key::kPgDn, key::kIns, key::kDel})
    if (code == k) return true;
  if (code >= key::kShiftF1 && code < key::kAltF1 + 10) return true;
  return code >= key::kF11 && code < key::kAltF11 + 2;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The output is a file, which has no window size.
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Enough for every sequence; longer inputs only slow the run.
  if (size == 0 || size > 512) return 0;
  static const char* const kTypes[] = {"xterm-256color", "vt100", "tmux-256color", "rxvt-unicode"};
  const char* type = kTypes[bytes[0] % 4];
  ++bytes;
  --size;

  int fds[2];
  if (pipe(fds) != 0) std::abort();
  if (write(fds[1], bytes, size) != ssize_t(size)) std::abort();
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  FILE* out = std::fopen("/dev/null", "w");
  if (in == nullptr || out == nullptr) std::abort();

  TerminalOptions options;
  options.term_type = type;
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::Open(out, in, options, &error);
  if (!terminal) std::abort();
  size_t keys = 0;
  for (;;) {
    int k = terminal->getch();
    if (k == Keyboard::kQuit) break;
    if (k < 0 || k > 255) std::abort();
    if (++keys > size) std::abort();
    if (k == 0) {
      int code = terminal->getch();
      if (code == Keyboard::kQuit || !IsExtendedCode(code)) std::abort();
    }
  }
  terminal.reset();
  std::fclose(in);
  std::fclose(out);
  return 0;
}
