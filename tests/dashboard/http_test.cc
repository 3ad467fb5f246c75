// Requests end to end inside the process: raw bytes on a socket pair,
// through the connection layer and the request handler.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <thread>

#include "api_fixture.h"
#include "dravik/dashboard/connection.h"
#include "dravik/dashboard/deadline_socket.h"
#include "dravik/dashboard/request_handler.h"

namespace dravik::dashboard {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

constexpr int kPort = 6080;

struct Answer {
  int status = 0;
  std::string content_type;
  std::string cache_control;
  std::string csp;
  std::string frame_options;
  std::string body;
};

class HttpTest : public ApiFixture {
 protected:
  HttpTest() : handler_(api_, kPort, dir_ / "assets") {
    testkit::write_file(dir_ / "assets/index.html", "<!doctype html>");
    testkit::write_file(dir_ / "assets/app.js", "export {};");
    testkit::write_file(dir_ / "assets/style.css", "body {}");
  }
  ~HttpTest() override { close_connection(); }

  // Starts serving one connection; the test talks on client_.
  void open_connection(ConnectionLimits limits = {}) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_ = fds[0];
    server_ = fds[1];
    thread_ = std::thread([this, limits] { serve_connection(server_, handler_, limits); });
  }
  void close_connection() {
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
    if (server_ >= 0) ::close(server_);
    client_ = server_ = -1;
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next response on the connection; status 0 when it was closed first.
  Answer receive() {
    DeadlineSocket socket(client_);
    socket.expires_after(5s);
    http::response_parser<http::string_body> parser;
    boost::beast::error_code ec;
    http::read(socket, buffer_, parser, ec);
    if (ec) return {};
    const auto& message = parser.get();
    auto field = [&](http::field name) { return std::string(message[name]); };
    return {
        static_cast<int>(message.result_int()),  field(http::field::content_type),
        field(http::field::cache_control),       std::string(message["Content-Security-Policy"]),
        std::string(message["X-Frame-Options"]), message.body()};
  }
  // True when the server closed the connection (nothing more arrives).
  bool closed_by_server() {
    char byte;
    ssize_t n = ::recv(client_, &byte, 1, 0);
    return n == 0;
  }
  Answer exchange(const std::string& request) {
    open_connection();
    send(request);
    Answer answer = receive();
    close_connection();
    return answer;
  }

  RequestHandler handler_;
  int client_ = -1, server_ = -1;
  std::thread thread_;
  boost::beast::flat_buffer buffer_;
};

std::string get_request(const std::string& target, const std::string& host = "localhost:6080") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

std::string post_request(const std::string& target, const std::string& body,
                         const std::string& extra = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:6080\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(HttpTest, FrontendFilesAndPathsOutsideTheApi) {
  struct Case {
    std::string request;
    int status;
    std::string content_type;
    std::string body;
  };
  const Case cases[] = {
      {get_request("/"), 200, "text/html; charset=utf-8", "<!doctype html>"},
      {get_request("/index.html?x=1"), 200, "text/html; charset=utf-8", "<!doctype html>"},
      {get_request("/app.js"), 200, "text/javascript; charset=utf-8", "export {};"},
      {get_request("///style.css"), 200, "text/css; charset=utf-8", "body {}"},
      {post_request("/", "", "Origin: http://localhost:6080\r\n"), 200, "text/html; charset=utf-8",
       "<!doctype html>"},
      {get_request("/favicon.ico"), 404, "application/json",
       R"({"error": "not found: /favicon.ico"})"},
      {get_request("/api"), 404, "application/json", R"({"error": "not found: /api"})"},
      {get_request("/%61pp.js"), 404, "application/json", R"({"error": "not found: /%61pp.js"})"},
      {get_request("/index.js"), 404, "application/json", R"({"error": "not found: /index.js"})"},
      {get_request("http://[::1/x"), 400, "application/json",
       R"({"error": "invalid request path"})"},
      {get_request("/api/repos;x"), 200, "application/json", R"({"repos": []})"},
      {get_request("http://localhost:6080/api/repos?x=1"), 200, "application/json",
       R"({"repos": []})"},
      {get_request("/api/repos/caf%C3%A9"), 404, "application/json",
       R"({"error": "no such repo: caf\u00e9"})"},
  };
  for (const auto& c : cases) {
    Answer answer = exchange(c.request);
    EXPECT_EQ(answer.status, c.status) << c.request;
    EXPECT_EQ(answer.content_type, c.content_type) << c.request;
    EXPECT_EQ(answer.body, c.body) << c.request;
  }
  Answer page = exchange(get_request("/"));
  EXPECT_EQ(page.cache_control, "no-cache");
  EXPECT_EQ(page.csp, "default-src 'self'; frame-ancestors 'none'");
  EXPECT_EQ(exchange(get_request("/api/overview")).cache_control, "");

  fs::remove(dir_ / "assets/app.js");
  EXPECT_EQ(exchange(get_request("/app.js")).body, R"({"error": "no asset app.js"})");
}

TEST_F(HttpTest, BodyThenHostThenOriginThenTarget) {
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  const std::string foreign_host =
      "POST /api/x HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 3\r\n\r\nabc";
  const Case cases[] = {
      {foreign_host, 400, R"({"error": "request body is not valid JSON"})"},
      {post_request("/api/overview", "[1, 2]"), 400,
       R"({"error": "request body is not valid JSON"})"},
      {post_request("/api/overview", "null"), 400,
       R"({"error": "request body is not valid JSON"})"},
      {get_request("/api/overview", "evil.example"), 403,
       R"({"error": "forbidden Host 'evil.example'"})"},
      {"GET / HTTP/1.1\r\n\r\n", 403, R"({"error": "forbidden Host ''"})"},
      {post_request("/api/overview", "{}", "Origin: http://localhost:3000\r\n"), 403,
       R"({"error": "forbidden Origin 'http://localhost:3000'"})"},
      // A page elsewhere cannot start searches or tools with a GET.
      {"GET /api/search?q=x HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: cross-site\r\n\r\n", 403,
       R"({"error": "forbidden Sec-Fetch-Site 'cross-site'"})"},
      {"GET /api/search?q=x HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n\r\n",
       403, R"({"error": "forbidden Origin 'http://evil.example'"})"},
      {"GET /api/repos HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: same-origin\r\n\r\n", 200,
       R"({"repos": []})"},
      {"GET http://[x/ HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: cross-site\r\n\r\n", 400,
       R"({"error": "invalid request path"})"},
      {post_request("http://[x/", "{}", "Origin: http://localhost:6080\r\n"), 400,
       R"({"error": "invalid request path"})"},
      {post_request("/api/overview", "{}", "Origin: http://127.0.0.1:6080\r\n"), 405,
       R"({"error": "method POST not allowed"})"},
      {post_request("/api/overview", ""), 405, R"({"error": "method POST not allowed"})"},
      {"POST /api/overview HTTP/1.1\r\nHost: localhost\r\n\r\n", 405,
       R"({"error": "method POST not allowed"})"},
  };
  for (const auto& c : cases) {
    Answer answer = exchange(c.request);
    EXPECT_EQ(answer.status, c.status) << c.request;
    EXPECT_EQ(answer.body, c.body) << c.request;
  }
}

TEST_F(HttpTest, EveryAnswerForbidsFraming) {
  for (std::string request :
       {get_request("/"), get_request("/app.js"), get_request("/api/repos"),
        get_request("/api/nothing"), get_request("/api/repos", "evil.example"),
        std::string("DELETE / HTTP/1.1\r\nHost: localhost\r\n\r\n"),
        std::string("this is not http\r\n\r\n")}) {
    Answer answer = exchange(request);
    EXPECT_NE(answer.status, 0) << request;
    EXPECT_EQ(answer.frame_options, "DENY") << request;
    EXPECT_TRUE(answer.csp.ends_with("frame-ancestors 'none'")) << request << answer.csp;
  }
}

TEST_F(HttpTest, ContentLengthsThatAreNoDecimalCountAreRefused) {
  for (std::string length : {"abc", "-5", "+5", "1.0", "5, 6"}) {
    open_connection();
    send("POST /api/overview HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + length +
         "\r\n\r\n{}");
    Answer answer = receive();
    EXPECT_EQ(answer.status, 400) << length;
    EXPECT_EQ(answer.body, R"({"error": "invalid Content-Length"})") << length;
    EXPECT_TRUE(closed_by_server()) << length;
    close_connection();
  }
}

TEST_F(HttpTest, ABodyOverTheCapIs413AndEndsTheConnection) {
  open_connection({.body_limit = 100});
  send("POST /api/overview HTTP/1.1\r\nHost: localhost\r\nContent-Length: 101\r\n\r\n");
  Answer answer = receive();
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.body, R"({"error": "request body too large"})");
  EXPECT_TRUE(closed_by_server());
  close_connection();

  open_connection({.body_limit = 100});
  send("POST /api/overview HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n" +
       std::string("65\r\n") + std::string(101, 'x') + "\r\n0\r\n\r\n");
  EXPECT_EQ(receive().status, 413);
  EXPECT_TRUE(closed_by_server());
}

TEST_F(HttpTest, AClientThatStopsSendingIsDroppedAtTheDeadline) {
  // A body shorter than its Content-Length, and a header never finished.
  for (std::string partial :
       {"POST /api/overview HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\n{",
        "GET / HTTP/1.1\r\nHost: loc"}) {
    open_connection({.header_timeout = 200ms, .body_timeout = 200ms});
    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    send(partial);
    EXPECT_EQ(receive().status, 0);
    thread_.join();
    testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    close_connection();
  }
}

TEST_F(HttpTest, PersistentConnectionsAndTheirEnd) {
  open_connection();
  send(get_request("/api/repos") +
       "GET /api/graph HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\nxy" +
       get_request("/api/overview"));
  EXPECT_EQ(receive().body, R"({"repos": []})");
  EXPECT_EQ(receive().body, R"({"nodes": [], "edges": []})");
  EXPECT_EQ(receive().status, 200);
  send("GET /api/repos HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(receive().status, 200);
  EXPECT_TRUE(closed_by_server());
  close_connection();

  open_connection();
  send("GET /api/repos HTTP/1.0\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(receive().status, 200);
  EXPECT_TRUE(closed_by_server());
  close_connection();

  open_connection();
  send("DELETE /api/repos HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(receive().status, 501);
  EXPECT_TRUE(closed_by_server());
  close_connection();

  open_connection();
  send("this is not http\r\n\r\n");
  EXPECT_EQ(receive().status, 400);
  EXPECT_TRUE(closed_by_server());
}

TEST_F(HttpTest, ExpectContinueIsAnsweredBeforeTheBody) {
  open_connection();
  send(
      "POST /api/overview HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n"
      "Expect: 100-continue\r\n\r\n");
  // The interim 100 reply comes before the body is sent.
  char interim[64] = {};
  ASSERT_GT(::recv(client_, interim, sizeof interim - 1, 0), 0);
  EXPECT_TRUE(std::string(interim).starts_with("HTTP/1.1 100 Continue\r\n"));
  send("{}");
  EXPECT_EQ(receive().status, 405);
}

}  // namespace
}  // namespace dravik::dashboard
