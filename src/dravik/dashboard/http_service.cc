#include "dravik/dashboard/http_service.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <iostream>
#include <sstream>
#include <string>

namespace dravik::dashboard {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

// `wanted`, but at most half the descriptors the process may open: the
// other half stays for what the requests open (databases, pipes, files).
std::size_t open_connection_cap(int wanted) {
  rlimit limit{};
  std::size_t cap = static_cast<std::size_t>(std::max(wanted, 1));
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    cap = std::min<std::size_t>(cap, std::max<rlim_t>(limit.rlim_cur / 2, 1));
  }
  return cap;
}

// Answers a connection beyond the cap and closes it, without waiting for
// the client.
void refuse_busy(int fd) {
  const Reply reply = error_reply(503, "too many open connections — retry in a moment");
  http::response<http::string_body> response{http::status::service_unavailable, 11};
  for (const auto& [name, value] : reply.headers) response.set(name, value);
  response.body() = reply.body;
  response.prepare_payload();
  response.keep_alive(false);
  std::ostringstream bytes;
  bytes << response;
  const std::string text = bytes.str();
  [[maybe_unused]] ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

void run_io(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      std::cerr << "dashboard: " << e.what() << std::endl;
    }
  }
}

}  // namespace

HttpService::HttpService(int listener, RequestFn handle, ConnectionLimits limits, BusyFn busy,
                         ScreenFn screen)
    : hub_(std::make_shared<ConnectionHub>(
          std::move(handle),
          busy ? std::move(busy) : BusyFn([](const Request&) { return busy_reply(); }), limits,
          std::move(screen))),
      open_cap_(open_connection_cap(limits.max_open_connections)),
      acceptor_(asio::make_strand(hub_->io())),
      retry_(acceptor_.get_executor()),
      work_(hub_->io().get_executor()) {
  acceptor_.assign(tcp::v4(), listener);
  acceptor_.non_blocking(true);
  wait_for_connection();
  for (int i = 0; i < kIoThreads; ++i) io_threads_.emplace_back(run_io, std::ref(hub_->io()));
}

HttpService::~HttpService() { shutdown(std::chrono::milliseconds(0)); }

void HttpService::wait_for_connection() {
  acceptor_.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
    if (!ec) accept_ready();
  });
}

void HttpService::accept_ready() {
  for (;;) {
    int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return wait_for_connection();
      // Descriptors ran out for a moment: wait before the backlog wakes the
      // loop again.
      retry_.expires_after(kAcceptBackoff);
      retry_.async_wait([this](boost::system::error_code ec) {
        if (!ec) wait_for_connection();
      });
      return;
    }
    if (hub_->open_connections() >= open_cap_) {
      refuse_busy(fd);
      continue;
    }
    tcp::socket socket(asio::make_strand(hub_->io()));
    boost::system::error_code ec;
    socket.assign(tcp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      continue;
    }
    serve_connection(std::move(socket), hub_);
  }
}

void HttpService::shutdown(std::chrono::milliseconds wait) {
  if (io_threads_.empty()) return;
  // On the strand that accepts, so no connection is accepted after the open
  // ones have been ended; the I/O threads run it before they can end.
  asio::post(acceptor_.get_executor(), [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    hub_->close_all();
  });
  hub_->wait_for_requests(wait);
  // The I/O threads end once the closed connections have wound down. A
  // request that ends later finds no thread to send its reply.
  work_.reset();
  for (std::thread& thread : io_threads_) thread.join();
  io_threads_.clear();
}

}  // namespace dravik::dashboard
