// Whether this machine can hand out a pseudo-terminal: a container without
// /dev/pts, or one whose ptys are used up, cannot, and the tests that need
// one skip with the reason instead of failing half-way.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace t726 {

// Empty when a pseudo-terminal can be opened, else why not.
inline std::string NoPseudoTerminal() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return std::string("no pseudo-terminal can be had here: ") + std::strerror(errno);
  close(master);
  close(slave);
  return {};
}

}  // namespace t726

// In a test body or SetUp: skip, saying why, when no pseudo-terminal exists.
#define T726_SKIP_WITHOUT_PSEUDO_TERMINAL()                                         \
  do {                                                                              \
    if (const std::string why = ::t726::NoPseudoTerminal(); !why.empty()) GTEST_SKIP() << why; \
  } while (0)
