#include "dravik/dashboard/connection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace dravik::dashboard {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

namespace {

using RequestParser = http::request_parser<http::string_body>;

constexpr auto kLingerTime = std::chrono::milliseconds(500);
constexpr std::size_t kLingerBuffer = 16 * 1024;

// The reply to a request the parser refused, or nullopt when the client
// simply went away or stopped sending.
std::optional<Reply> refusal_for(const beast::error_code& ec) {
  if (ec == http::error::bad_content_length) return error_reply(400, "invalid Content-Length");
  if (ec == http::error::body_limit) return error_reply(413, "request body too large");
  if (ec == http::error::header_limit) return error_reply(431, "request header too large");
  const bool parse_error = ec.category() == beast::error_code(http::error::bad_method).category() &&
                           ec != http::error::end_of_stream && ec != http::error::partial_message;
  if (!parse_error) return std::nullopt;
  return error_reply(400, "malformed request");
}

// The request of the message (or header) `fields`, with `body`.
template <class Fields>
Request request_of(const Fields& fields, std::string body) {
  Request request{.method = std::string(fields.method_string()),
                  .target = std::string(fields.target()),
                  .body = std::move(body)};
  for (const auto& field : fields) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return request;
}

}  // namespace

// One connection. Every member runs on the connection's strand, except the
// request itself, which runs on a worker thread and posts its reply back.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket socket, std::shared_ptr<ConnectionHub> hub)
      : strand_(socket.get_executor()), stream_(std::move(socket)), hub_(std::move(hub)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { hub_->remove(this); }

  // Registers the connection at once (close_all() reaches it from then on)
  // and starts reading on its strand.
  void start() {
    hub_->add(shared_from_this());
    asio::post(strand_, [self = shared_from_this()] { self->read_header(); });
  }

  // Ends the connection from any thread.
  void close() {
    asio::post(strand_, [self = shared_from_this()] {
      beast::error_code ignored;
      self->stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      self->stream_.close();
    });
  }

 private:
  void read_header() {
    parser_.emplace();
    parser_->header_limit(hub_->limits().header_limit);
    parser_->body_limit(hub_->limits().body_limit);
    stream_.expires_after(hub_->limits().header_timeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) {
      if (auto refusal = refusal_for(ec)) return send(std::move(*refusal), 11, false);
      return;  // gone, timed out or closed: the connection ends here
    }
    const auto& header = parser_->get();
    const std::string method(header.method_string());
    if (method != "GET" && method != "POST" && method != "DELETE") {
      return send(error_reply(501, "unsupported method " + method), header.version(), false);
    }
    if (const ScreenFn& screen = hub_->screen()) {
      if (std::optional<Reply> refusal = screen(request_of(header, ""))) {
        return send(std::move(*refusal), header.version(), false);
      }
    }
    if (auto expect = header.find(http::field::expect);
        expect != header.end() && beast::iequals(expect->value(), "100-continue") &&
        !parser_->is_done()) {
      continue_ = {http::status::continue_, header.version()};
      stream_.expires_after(hub_->limits().write_timeout);
      http::async_write(stream_, continue_,
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (!ec) self->read_body();
                        });
      return;
    }
    read_body();
  }

  // The body is read whatever the method, so the next request starts where
  // it should; only a POST uses it.
  void read_body() {
    stream_.expires_after(hub_->limits().body_timeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(beast::error_code ec) {
    const auto& message = parser_->get();
    if (ec) {
      if (auto refusal = refusal_for(ec))
        return send(std::move(*refusal), message.version(), false);
      std::cerr << "dashboard: " << message.method_string() << " " << message.target()
                << ": the request body did not arrive: " << ec.message() << std::endl;
      return;
    }
    const bool post = message.method_string() == "POST";
    run(request_of(message, post ? message.body() : std::string()), message.version(),
        message.keep_alive());
  }

  // Hands the request to a worker thread, which posts the reply back to
  // this connection's strand. A request the hub cannot take gets the busy
  // reply at once.
  void run(Request request, unsigned version, bool keep_alive) {
    auto shared = std::make_shared<const Request>(std::move(request));
    auto work = [self = shared_from_this(), shared, version, keep_alive] {
      Reply reply = answer(self->hub_->handle(), *shared);
      asio::post(self->strand_, [self, reply = std::move(reply), version, keep_alive]() mutable {
        self->send(std::move(reply), version, keep_alive);
      });
    };
    if (!hub_->submit(std::move(work))) send(busy_reply(*shared), version, keep_alive);
  }

  Reply busy_reply(const Request& request) const {
    try {
      return hub_->busy()(request);
    } catch (const std::exception& e) {
      return error_reply(503, e.what());
    }
  }

  // The handler's reply; a failure that escapes it becomes a 500.
  static Reply answer(const RequestFn& handle, const Request& request) {
    try {
      return handle(request);
    } catch (const std::exception& e) {
      std::cerr << "dashboard: " << request.method << " " << request.target << ": " << e.what()
                << std::endl;
      return error_reply(500, e.what());
    }
  }

  // Writes `reply`; then reads the next request, or ends the connection.
  void send(Reply reply, unsigned version, bool keep_alive) {
    response_ = {static_cast<http::status>(reply.status), version};
    const std::string_view reason = reason_phrase(reply.status);
    response_.reason(beast::string_view(reason.data(), reason.size()));
    for (const auto& [name, value] : reply.headers) response_.set(name, value);
    // No answer may be shown inside another page, whoever built it.
    response_.set(http::field::x_frame_options, "DENY");
    if (response_.find("Content-Security-Policy") == response_.end()) {
      response_.set("Content-Security-Policy", "frame-ancestors 'none'");
    }
    response_.body() = std::move(reply.body);
    response_.content_length(response_.body().size());
    response_.keep_alive(keep_alive);
    stream_.expires_after(hub_->limits().write_timeout);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                        self->on_sent(ec, keep_alive);
                      });
  }

  void on_sent(beast::error_code ec, bool keep_alive) {
    if (ec) {
      std::cerr << "dashboard: " << parser_->get().method_string() << " " << parser_->get().target()
                << ": the reply could not be sent" << std::endl;
      return;
    }
    if (keep_alive) return read_header();
    linger();
  }

  // Ends the connection so that a reply already sent is not lost to a
  // reset: the sending side is shut down and what the client still sends
  // is read and dropped for a moment.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    sink_.resize(kLingerBuffer);
    stream_.expires_after(kLingerTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(sink_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (!ec) self->drain();
                            });
  }

  // The connection's strand, read from any thread.
  const asio::any_io_executor strand_;
  beast::tcp_stream stream_;
  std::shared_ptr<ConnectionHub> hub_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  http::response<http::empty_body> continue_;
  http::response<http::string_body> response_;
  std::vector<char> sink_;
};

std::size_t ConnectionHub::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

void ConnectionHub::close_all() {
  std::vector<std::shared_ptr<Connection>> connections;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, weak] : open_) {
      if (auto connection = weak.lock()) connections.push_back(std::move(connection));
    }
    dropped.swap(waiting_);
  }
  for (const auto& connection : connections) connection->close();
}

bool ConnectionHub::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (running_ >= limits_.max_running_requests) {
      if (waiting_.size() >= static_cast<std::size_t>(limits_.max_waiting_requests)) return false;
      waiting_.push_back(std::move(work));
      return true;
    }
    ++running_;
  }
  try {
    std::thread([self = shared_from_this(), work = std::move(work)]() mutable {
      self->run_worker(std::move(work));
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
    return false;
  }
}

void ConnectionHub::run_worker(std::function<void()> work) {
  for (;;) {
    work();
    // What the request held goes now, outside the lock: a connection's end
    // takes it.
    work = nullptr;
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      if (--running_ == 0) idle_.notify_all();
      return;
    }
    work = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

bool ConnectionHub::wait_for_requests(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, wait, [&] { return running_ == 0; });
}

void ConnectionHub::add(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  open_.emplace(connection.get(), connection);
}

void ConnectionHub::remove(const Connection* connection) {
  std::lock_guard lock(mutex_);
  open_.erase(connection);
}

void serve_connection(asio::ip::tcp::socket socket, std::shared_ptr<ConnectionHub> hub) {
  std::make_shared<Connection>(std::move(socket), std::move(hub))->start();
}

}  // namespace dravik::dashboard
