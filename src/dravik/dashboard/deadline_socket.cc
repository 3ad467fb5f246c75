/*
 * Waits with poll until one socket is readable or writable or a fixed deadline passes, and names
 * the errno values that mean a non-blocking call should simply be tried again.
 */
#include "dravik/dashboard/deadline_socket.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace dravik::dashboard {

bool DeadlineSocket::retryable(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

bool DeadlineSocket::wait_until_ready(bool for_write, boost::system::error_code& ec) const {
  pollfd entry{.fd = fd_, .events = static_cast<short>(for_write ? POLLOUT : POLLIN), .revents = 0};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ec = boost::beast::error::timeout;
      return false;
    }
    // The time left is recomputed on each pass and capped at 2^30 ms to fit poll's int argument; a
    // zero return or EINTR loops, and the next pass reports the timeout once the deadline has
    // passed.
    int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) {
      ec = boost::system::error_code(errno, boost::system::system_category());
      return false;
    }
  }
}

}  // namespace dravik::dashboard
