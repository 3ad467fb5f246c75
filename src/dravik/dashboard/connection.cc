#include "dravik/dashboard/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <iostream>
#include <optional>
#include <string>

#include "dravik/dashboard/deadline_socket.h"

namespace dravik::dashboard {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

using RequestParser = http::request_parser<http::string_body>;

constexpr auto kLingerTime = std::chrono::milliseconds(500);

template <class Name>
std::optional<std::string> header_value(const http::request<http::string_body>& request,
                                        Name field) {
  auto found = request.find(field);
  if (found == request.end()) return std::nullopt;
  return std::string(found->value());
}

// Writes `reply`; false when it could not be sent whole in time.
bool send_reply(DeadlineSocket& socket, const Reply& reply, unsigned version, bool keep_alive,
                const ConnectionLimits& limits) {
  http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
  const std::string_view reason = reason_phrase(reply.status);
  response.reason(boost::beast::string_view(reason.data(), reason.size()));
  for (const auto& [name, value] : reply.headers) response.set(name, value);
  response.body() = reply.body;
  response.content_length(reply.body.size());
  response.keep_alive(keep_alive);
  socket.expires_after(limits.write_timeout);
  beast::error_code ec;
  http::write(socket, response, ec);
  return !ec;
}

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

// Ends the connection so that a reply already sent is not lost to a reset:
// the sending side is shut down and what the client still sends is read
// and dropped for a moment.
void linger_close(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + kLingerTime;
  char sink[16 * 1024];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return;
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) return;
  }
}

}  // namespace

void serve_connection(int fd, const RequestHandler& handler, const ConnectionLimits& limits) {
  DeadlineSocket socket(fd);
  beast::flat_buffer buffer;
  for (;;) {
    RequestParser parser;
    parser.header_limit(limits.header_limit);
    parser.body_limit(limits.body_limit);
    beast::error_code ec;

    socket.expires_after(limits.header_timeout);
    http::read_header(socket, buffer, parser, ec);
    if (ec) {
      if (auto refusal = refusal_for(ec)) send_reply(socket, *refusal, 11, false, limits);
      return linger_close(fd);
    }
    const auto& header = parser.get();
    const std::string method(header.method_string());
    if (method != "GET" && method != "POST") {
      send_reply(socket, error_reply(501, "unsupported method " + method), header.version(), false,
                 limits);
      return linger_close(fd);
    }
    if (auto expect = header_value(header, http::field::expect);
        expect && beast::iequals(*expect, "100-continue") && !parser.is_done()) {
      http::response<http::empty_body> go_on{http::status::continue_, header.version()};
      socket.expires_after(limits.write_timeout);
      http::write(socket, go_on, ec);
      if (ec) return linger_close(fd);
    }

    // The body is read whatever the method, so the next request starts
    // where it should; only a POST uses it.
    socket.expires_after(limits.body_timeout);
    http::read(socket, buffer, parser, ec);
    if (ec) {
      if (auto refusal = refusal_for(ec)) {
        send_reply(socket, *refusal, header.version(), false, limits);
      } else {
        std::cerr << "dashboard: " << method << " " << header.target()
                  << ": the request body did not arrive: " << ec.message() << std::endl;
      }
      return linger_close(fd);
    }

    const auto& message = parser.get();
    Request request{.method = method,
                    .target = std::string(message.target()),
                    .host = header_value(message, http::field::host),
                    .origin = header_value(message, http::field::origin),
                    .sec_fetch_site = header_value(message, "Sec-Fetch-Site"),
                    .body = method == "POST" ? message.body() : std::string()};
    const Reply reply = handler.handle(request);
    const bool keep_alive = message.keep_alive();
    if (!send_reply(socket, reply, message.version(), keep_alive, limits)) {
      std::cerr << "dashboard: " << method << " " << message.target()
                << ": the reply could not be sent" << std::endl;
      return linger_close(fd);
    }
    if (!keep_alive) return linger_close(fd);
  }
}

}  // namespace dravik::dashboard
