#include "dravik/base/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstring>

namespace dravik {
namespace {

volatile sig_atomic_t earlier_handler_calls = 0;
void earlier_handler(int) { earlier_handler_calls = earlier_handler_calls + 1; }

// Either signal makes the read end readable instead of reaching the handler
// installed before; once the guard ends, that handler gets the signal again.
TEST(StopSignalsTest, EachSignalWakesTheReadEndWhileTheGuardLives) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    earlier_handler_calls = 0;
    struct sigaction earlier {
    }, original{};
    earlier.sa_handler = earlier_handler;
    sigemptyset(&earlier.sa_mask);
    sigaction(signal, &earlier, &original);
    {
      StopSignals stop;
      pollfd wake{.fd = stop.read_fd(), .events = POLLIN, .revents = 0};
      EXPECT_EQ(::poll(&wake, 1, 0), 0) << "readable before any signal";
      ::raise(signal);
      EXPECT_EQ(::poll(&wake, 1, 5000), 1);
      EXPECT_EQ(earlier_handler_calls, 0);
    }
    ::raise(signal);
    EXPECT_EQ(earlier_handler_calls, 1);
    sigaction(signal, &original, nullptr);
  }
}

}  // namespace
}  // namespace dravik
