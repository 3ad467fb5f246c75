// SIGINT and SIGTERM as a wake-up for a poll loop that serves until stopped.
//
// While a StopSignals lives, each of the two signals writes one byte to a
// non-blocking self-pipe instead of ending the process: read_fd() becomes
// readable and stays so. The handler only calls write(2) on that pipe and
// keeps errno, so it is async-signal-safe; SA_RESTART lets interrupted calls
// go on. The destructor restores the dispositions the two signals had and
// closes the pipe.
//
// Unlike InterruptScope (interrupt.h), which long work polls for a pending
// request, this suits a loop that sleeps in poll(2) until it is told to stop.
// One at a time per process; create and destroy it on one thread.
#pragma once

#include <signal.h>

namespace dravik {

class StopSignals {
 public:
  // Throws OsError when the pipe cannot be created.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once SIGINT or SIGTERM has arrived.
  int read_fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  struct sigaction previous_int_ {
  }, previous_term_{};
};

}  // namespace dravik
