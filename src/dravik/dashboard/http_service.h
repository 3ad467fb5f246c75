// The dashboard's HTTP/1.1 service on a listening socket: a few I/O threads
// accept connections and run them with Beast's asynchronous API
// (connection.h); each request that has arrived whole runs on a worker
// thread of its own.
//
// A request beyond the running and waiting limits gets `busy`'s reply. A
// connection beyond ConnectionLimits::max_open_connections is answered 503
// and closed at once, without waiting for its request. Accepted sockets
// are close-on-exec. shutdown() may be called from any thread but the
// service's own.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "dravik/dashboard/connection.h"

namespace dravik::dashboard {

class HttpService {
 public:
  static constexpr int kIoThreads = 2;

  // Takes over `listener` (an IPv4 socket, bound and listening) and serves
  // it until shutdown(). Without `busy`, a request the service cannot take
  // is answered 503 with Retry-After; `screen` refuses requests on their
  // headers (connection.h).
  HttpService(int listener, RequestFn handle, ConnectionLimits limits = {}, BusyFn busy = {},
              ScreenFn screen = {});
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;
  // Shuts down without waiting for running requests, unless that ran.
  ~HttpService();

  // Stops accepting, ends every open connection, waits up to `wait` for the
  // requests still running, and stops the I/O threads. A request still
  // running then is left behind (its reply is dropped; the service's shared
  // state stays with it). Runs once.
  void shutdown(std::chrono::milliseconds wait);

 private:
  void wait_for_connection();
  // Accepts every connection that is waiting, then waits again.
  void accept_ready();

  std::shared_ptr<ConnectionHub> hub_;
  std::size_t open_cap_;
  boost::asio::ip::tcp::acceptor acceptor_;
  // Waits before accepting again when descriptors ran out.
  boost::asio::steady_timer retry_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> io_threads_;
};

}  // namespace dravik::dashboard
