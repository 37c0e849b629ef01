#include "platform/quit_signals.h"

#include <csignal>
#include <iterator>

namespace t726 {
namespace {

// SIGQUIT too: its default would end the program mid-write (and leave a
// terminal raw).
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_earlier[std::size(kQuitSignals)];
bool g_installed = false;
volatile sig_atomic_t g_noted = 0;

extern "C" void OnQuitSignal(int sig) {
  if (g_noted == 0) g_noted = sig;
}

}  // namespace

QuitSignals::QuitSignals() {
  if (g_installed) return;
  g_noted = 0;
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  // Port and file calls go on where they were; the command looks at the
  // note between words.
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &sa, &g_earlier[i]);
  g_installed = installed_ = true;
}

QuitSignals::~QuitSignals() {
  if (!installed_) return;
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &g_earlier[i], nullptr);
  g_installed = false;
}

int QuitSignals::pending() { return int(g_noted); }

const char* QuitSignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

}  // namespace t726
