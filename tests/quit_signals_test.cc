// The one deferral of the quit signals: while it is held a signal is only
// noted (the first of them), and the earlier handling comes back after.
#include "platform/quit_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace t726 {
namespace {

sighandler_t HandlerOf(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

TEST(QuitSignals, HeldBackNotedFirstComeAndGivenBack) {
  const sighandler_t earlier = HandlerOf(SIGTERM);
  {
    QuitSignals deferral;
    EXPECT_EQ(QuitSignals::pending(), 0);
    for (int sig : {SIGQUIT, SIGINT, SIGHUP, SIGTERM}) raise(sig);  // the test goes on
    EXPECT_EQ(QuitSignals::pending(), SIGQUIT);
    {
      QuitSignals nested;  // leaves the first in charge, and its note
      EXPECT_EQ(QuitSignals::pending(), SIGQUIT);
    }
    raise(SIGINT);
    EXPECT_EQ(QuitSignals::pending(), SIGQUIT);
  }
  EXPECT_EQ(HandlerOf(SIGTERM), earlier);
  EXPECT_EQ(QuitSignals::pending(), SIGQUIT) << "still readable after the guard";
  QuitSignals again;
  EXPECT_EQ(QuitSignals::pending(), 0) << "a new guard starts afresh";
  EXPECT_STREQ(QuitSignalName(SIGHUP), "SIGHUP");
}

}  // namespace
}  // namespace t726
