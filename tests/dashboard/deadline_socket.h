// A connected socket as a synchronous Beast read stream whose reads end at a
// deadline: the tests read a dashboard connection's replies through it (and
// send their requests on the socket itself).
//
// Every read waits with poll() for the time left before the deadline and
// then fails with beast::error::timeout, so a server that stops sending
// never holds the test. Does not own the descriptor. Used by one thread.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>

namespace dravik::dashboard {

class DeadlineSocket {
 public:
  explicit DeadlineSocket(int fd) : fd_(fd) {}

  // Reads from now on fail once `timeout` has passed.
  void expires_after(std::chrono::milliseconds timeout) {
    deadline_ = std::chrono::steady_clock::now() + timeout;
  }

  // Reads what has arrived into the first non-empty buffer of `buffers`,
  // waiting for it until the deadline; eof once the peer has closed.
  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end; ++it) {
      const boost::asio::mutable_buffer buffer(*it);
      if (buffer.size() != 0) return read_into(buffer, ec);
    }
    return 0;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  std::size_t read_into(boost::asio::mutable_buffer buffer, boost::system::error_code& ec) {
    for (;;) {
      if (!wait_until_readable(ec)) return 0;
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        ec = boost::asio::error::eof;
        return 0;
      }
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = boost::system::error_code(errno, boost::system::system_category());
        return 0;
      }
    }
  }

  // False with `ec` set at the deadline or on a poll failure.
  bool wait_until_readable(boost::system::error_code& ec) const {
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ec = boost::beast::error::timeout;
        return false;
      }
      int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) {
        ec = boost::system::error_code(errno, boost::system::system_category());
        return false;
      }
    }
  }

  int fd_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now();
};

}  // namespace dravik::dashboard
