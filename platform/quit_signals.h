// The signals that ask the program to end: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT. While a command works on the pager they are held back: the
// handler only notes the signal, and the program ends where the pager is
// safe (a write finished and verified, a read at a word boundary), with
// 128 + the signal's number. The editor and the shell's pager subcommands
// share this one deferral.
#pragma once

namespace t726 {

class QuitSignals {
 public:
  // Takes the four signals over, keeping their earlier handlers; forgets
  // any signal noted before. One at a time: a second, nested guard leaves
  // the first in charge.
  QuitSignals();
  // The earlier handlers back; a signal noted stays readable.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // The first of the four noted since the guard began, or 0.
  static int pending();

 private:
  bool installed_ = false;
};

// Ended by a signal: 128 + its number, as shells report it.
inline constexpr int ExitForSignal(int signal_number) { return 128 + signal_number; }

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"; "a signal" for any other.
const char* QuitSignalName(int signal_number);

}  // namespace t726
