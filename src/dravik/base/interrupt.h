// Ctrl-C and termination requests while a command works.
//
// An InterruptScope turns SIGINT and SIGTERM into a pending request instead of
// ending the process: long waits (the process runner) and the checkpoints of
// long work notice it and unwind with Interrupted, so cleanup runs on the way
// out. A second signal while a request is pending ends the process at once
// with that signal's default action. Without a live scope the signals keep
// whatever disposition they had.
//
// Scopes nest; the outermost one installs the handlers and restores the
// previous ones when it ends, dropping a request nobody acted on. Create and destroy scopes on one
// thread; the query functions are safe from any thread.
#pragma once

#include "dravik/base/error.h"

namespace dravik {

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal of the pending request (SIGINT or SIGTERM), or 0 when none.
int interrupt_signal() noexcept;

// Throws Interrupted with the pending signal when a request is pending.
void throw_if_interrupted();

}  // namespace dravik
