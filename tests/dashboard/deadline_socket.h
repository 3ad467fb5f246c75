// A connected socket as a synchronous Beast stream whose reads and writes
// end at a deadline: the tests' client side of a dashboard connection.
//
// Every read waits with poll() for the time left before the deadline and
// then fails with beast::error::timeout, so a server that stops sending
// never holds the test. Every send uses MSG_NOSIGNAL: a peer that went away
// is an error, never a SIGPIPE. Does not own the descriptor. Used by one
// thread.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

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

  // Reads and writes from now on fail once `timeout` has passed.
  void expires_after(std::chrono::milliseconds timeout) {
    deadline_ = std::chrono::steady_clock::now() + timeout;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    IoVectors vectors(buffers);
    if (vectors.bytes == 0) return 0;
    for (;;) {
      if (!wait_until_ready(/*for_write=*/false, ec)) return 0;
      msghdr message{};
      message.msg_iov = vectors.iov;
      message.msg_iovlen = vectors.count;
      ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        ec = boost::asio::error::eof;
        return 0;
      }
      if (!retryable(errno)) {
        ec = boost::system::error_code(errno, boost::system::system_category());
        return 0;
      }
    }
  }

  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, boost::system::error_code& ec) {
    IoVectors vectors(buffers);
    if (vectors.bytes == 0) return 0;
    for (;;) {
      if (!wait_until_ready(/*for_write=*/true, ec)) return 0;
      msghdr message{};
      message.msg_iov = vectors.iov;
      message.msg_iovlen = vectors.count;
      ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (!retryable(errno)) {
        ec = boost::system::error_code(errno, boost::system::system_category());
        return 0;
      }
    }
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  static constexpr int kMaxVectors = 16;

  // The first kMaxVectors non-empty buffers of a sequence as iovecs.
  struct IoVectors {
    template <class Buffers>
    explicit IoVectors(const Buffers& buffers) {
      auto end = boost::asio::buffer_sequence_end(buffers);
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end && count < kMaxVectors;
           ++it) {
        boost::asio::const_buffer buffer(*it);
        if (buffer.size() == 0) continue;
        iov[count].iov_base = const_cast<void*>(buffer.data());
        iov[count].iov_len = buffer.size();
        bytes += buffer.size();
        ++count;
      }
    }
    iovec iov[kMaxVectors]{};
    int count = 0;
    std::size_t bytes = 0;
  };

  static bool retryable(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
  }

  // Waits until the socket can be read (or written); false with `ec` set at
  // the deadline or on a poll failure.
  bool wait_until_ready(bool for_write, boost::system::error_code& ec) const {
    pollfd entry{
        .fd = fd_, .events = static_cast<short>(for_write ? POLLOUT : POLLIN), .revents = 0};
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
