#include "dravik/base/interrupt.h"

#include <signal.h>

namespace dravik {
namespace {

volatile sig_atomic_t pending_signal = 0;
int scope_depth = 0;
struct sigaction previous_int {
}, previous_term{};

void on_signal(int signal) {
  if (pending_signal != 0) {
    // A second request: the user insists, so end the way the signal ends
    // an unprepared process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    return;
  }
  pending_signal = signal;
}

}  // namespace

InterruptScope::InterruptScope() {
  if (scope_depth++ > 0) return;
  pending_signal = 0;
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;  // waits poll the request; other calls go on
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
}

InterruptScope::~InterruptScope() {
  if (--scope_depth > 0) return;
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  pending_signal = 0;
}

int interrupt_signal() noexcept { return pending_signal; }

void throw_if_interrupted() {
  if (int signal = pending_signal; signal != 0) throw Interrupted{signal};
}

}  // namespace dravik
