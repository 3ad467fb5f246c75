/*
 * Turns SIGINT and SIGTERM into a byte on a self-pipe. The handler finds the pipe only through the
 * file-scope `stop_write_fd`, which the constructor sets and the destructor clears.
 */
#include "dravik/base/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dravik/base/error.h"

namespace dravik {
namespace {

// The write end of the live StopSignals' pipe, or -1.
volatile sig_atomic_t stop_write_fd = -1;

void on_stop_signal(int) {
  // write(2) may change errno, and the interrupted code may be about to read it.
  const int saved = errno;
  if (stop_write_fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stop_write_fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw os_error(errno, "cannot create a pipe");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // Set before the handlers go in, so a signal arriving right after sigaction already finds the
  // pipe.
  stop_write_fd = write_fd_;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_int_);
  sigaction(SIGTERM, &action, &previous_term_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &previous_int_, nullptr);
  sigaction(SIGTERM, &previous_term_, nullptr);
  // Cleared after the old dispositions are back and before the close, so the handler never writes
  // to a closed or reused descriptor.
  stop_write_fd = -1;
  ::close(read_fd_);
  ::close(write_fd_);
}

}  // namespace dravik
