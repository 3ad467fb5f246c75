// The connections of the dashboard's HTTP service, and what they share.
//
// A connection reads its requests with Beast's asynchronous parser under
// deadlines and limits, on a strand of the service's I/O threads, and
// answers them one after another on the same persistent connection. Only a
// request that has arrived whole takes a thread: it runs on a worker thread
// (blocking work, such as a search, a tool or git, never stalls the I/O
// threads), at most ConnectionLimits::max_running_requests at once. One
// more waits, without a thread, until a running one ends (in arrival
// order, at most ConnectionLimits::max_waiting_requests of them); beyond
// that it gets the service's busy reply. An idle or slow connection costs a
// socket and its buffers, nothing else.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "dravik/dashboard/reply.h"
#include "dravik/dashboard/request_handler.h"

namespace dravik::dashboard {

struct ConnectionLimits {
  // Receiving a request's header, from the end of the previous reply (an
  // idle persistent connection ends then too). Well above the few seconds
  // for which HTTP clients keep an idle connection to reuse it (4 to 5 by
  // default), so that the client, which knows when it will send again, is
  // the one that ends it.
  std::chrono::milliseconds header_timeout{10'000};
  // Receiving a body once its header has arrived.
  std::chrono::milliseconds body_timeout{30'000};
  // Sending one reply.
  std::chrono::milliseconds write_timeout{30'000};
  std::uint32_t header_limit = 16 * 1024;
  // Larger bodies are answered with 413 and the connection is closed.
  std::uint64_t body_limit = 1024 * 1024;
  // Requests handled at once; more wait for one of them to end.
  int max_running_requests = 64;
  // Requests waiting to be handled; one more gets the busy reply.
  int max_waiting_requests = 1024;
  // Connections open at once (at most half the process's descriptor
  // limit); one more is answered 503 and closed.
  int max_open_connections = 4096;
};

// Answers one request; runs on a worker thread, several at once.
using RequestFn = std::function<Reply(const Request&)>;

// The reply that refuses a request on its headers alone, before its body
// is read (the guard); nullopt to read the body and handle it. Runs on an
// I/O thread, so it must be quick.
using ScreenFn = std::function<std::optional<Reply>(const Request&)>;

// What a request gets when the service takes no more (its running and
// waiting requests are at their limits). Runs on an I/O thread, so it must
// be quick.
using BusyFn = std::function<Reply(const Request&)>;

class Connection;

// What the connections of one service share: the I/O context they run on,
// the request and busy functions, the limits, the open connections and the
// requests running and waiting. The service, every connection and every
// running request hold it, so a request that outlives the service still
// finds it. Thread-safe.
class ConnectionHub : public std::enable_shared_from_this<ConnectionHub> {
 public:
  ConnectionHub(RequestFn handle, BusyFn busy, ConnectionLimits limits, ScreenFn screen = {})
      : handle_(std::move(handle)),
        busy_(std::move(busy)),
        screen_(std::move(screen)),
        limits_(limits) {}
  ConnectionHub(const ConnectionHub&) = delete;
  ConnectionHub& operator=(const ConnectionHub&) = delete;

  boost::asio::io_context& io() { return io_; }
  const RequestFn& handle() const { return handle_; }
  const BusyFn& busy() const { return busy_; }
  const ScreenFn& screen() const { return screen_; }
  const ConnectionLimits& limits() const { return limits_; }

  std::size_t open_connections() const;
  // Ends every open connection (on its strand, soon after the call) and
  // drops the waiting requests; the running ones go on, and their replies
  // are dropped.
  void close_all();

  // Runs `work` on a worker thread: at once while fewer than
  // max_running_requests run, else once the requests that came before it
  // have started. False, running nothing, when max_waiting_requests wait
  // already (or no thread can be started).
  bool submit(std::function<void()> work);
  // True once no request runs, false when `wait` passed first.
  bool wait_for_requests(std::chrono::milliseconds wait);

 private:
  friend class Connection;
  void add(const std::shared_ptr<Connection>& connection);
  void remove(const Connection* connection);
  // A worker thread's life: `work`, then every waiting request while there
  // are some.
  void run_worker(std::function<void()> work);

  boost::asio::io_context io_;
  const RequestFn handle_;
  const BusyFn busy_;
  const ScreenFn screen_;  // may be empty: every request is read whole
  const ConnectionLimits limits_;
  mutable std::mutex mutex_;  // guards the members below
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> open_;
  int running_ = 0;  // worker threads
  std::deque<std::function<void()>> waiting_;
  std::condition_variable idle_;
};

// Serves `socket` (accepted on a strand of hub->io()) until the client
// closes it, asks for it to be closed (or speaks HTTP/1.0 without
// keep-alive), a deadline passes, a request cannot be parsed (400, 413
// or 431, then closed), or the hub's screen refuses a request on its
// headers (its reply, then closed: the body is never read). Methods other than GET, POST and DELETE
// are answered 501. Returns at once; the connection lives on in its asynchronous operations.
void serve_connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ConnectionHub> hub);

}  // namespace dravik::dashboard
