// Requests end to end inside the process: raw bytes on loopback
// connections, through the HTTP service, its connections and the request
// handler.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <memory>
#include <vector>

#include "api_fixture.h"
#include "deadline_socket.h"
#include "dravik/dashboard/http_service.h"
#include "dravik/dashboard/request_handler.h"
#include "loopback.h"

namespace dravik::dashboard {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

// The port the handler is told it serves, used by its Host and Origin checks. The service actually
// listens on port_, a free loopback port, while requests keep naming 6080.
constexpr int kPort = 6080;

// One parsed response. After a failed read it holds status 0 and empty fields, and headers absent
// from a reply read as empty strings.
struct Answer {
  int status = 0;
  std::string content_type;
  std::string cache_control;
  std::string csp;
  std::string frame_options;
  std::string body;
  std::string retry_after = {};
};

class HttpTest : public ApiFixture {
 protected:
  // The handler answers API requests through the fixture's api_ and serves files from dir_/assets,
  // which the constructor fills with three small files.
  HttpTest() : handler_(api_, kPort, dir_ / "assets") {
    testkit::write_file(dir_ / "assets/index.html", "<!doctype html>");
    testkit::write_file(dir_ / "assets/app.js", "export {};");
    testkit::write_file(dir_ / "assets/style.css", "body {}");
  }
  // The test's connection is closed and the service destroyed here, while handler_, which the
  // service calls into, still exists.
  ~HttpTest() override {
    close_connection();
    service_.reset();
  }

  // Serves the fixture's request handler, or `handle`, on a free loopback
  // port with `limits`, in place of the service that ran before.
  void start_service(ConnectionLimits limits = {}, RequestFn handle = nullptr) {
    // Any earlier service is destroyed before a new listener is opened, and listen_loopback writes
    // the new free port into port_.
    service_.reset();
    int listener = testkit::listen_loopback(port_);
    ASSERT_GE(listener, 0);
    // Without a custom handler, every request goes to handler_, the real dashboard request
    // handler.
    if (!handle) handle = [this](const Request& request) { return handler_.handle(request); };
    service_ = std::make_unique<HttpService>(listener, std::move(handle), limits);
  }

  // A new client connection to the service (started with the default
  // limits when none runs).
  int connect_client() {
    // Starts a service with default limits the first time, so tests needing no special limits can
    // just connect.
    if (!service_) start_service();
    int fd = testkit::connect_loopback(port_);
    EXPECT_GE(fd, 0);
    return fd;
  }

  // The connection the test talks on.
  void open_connection() { client_ = connect_client(); }
  // Clearing buffer_ drops any bytes read past the last response, so they cannot enter the next
  // connection's parse.
  void close_connection() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    buffer_.clear();
  }

  // The whole request must leave in one send. MSG_NOSIGNAL turns a closed peer into an error
  // return instead of SIGPIPE.
  static void send_on(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void send(const std::string& bytes) { send_on(client_, bytes); }

  // The next response on `fd`; status 0 when it was closed first.
  static Answer receive_on(int fd, boost::beast::flat_buffer& buffer) {
    // The 5 s deadline makes a silent server fail the read instead of hanging the test. Any read
    // error, a timeout or a close before a full response yields the zero Answer. The caller's
    // buffer keeps bytes already read, such as pipelined responses, for the next call.
    DeadlineSocket socket(fd);
    socket.expires_after(5s);
    http::response_parser<http::string_body> parser;
    boost::beast::error_code ec;
    http::read(socket, buffer, parser, ec);
    if (ec) return {};
    const auto& message = parser.get();
    auto field = [&](http::field name) { return std::string(message[name]); };
    return {
        static_cast<int>(message.result_int()),  field(http::field::content_type),
        field(http::field::cache_control),       std::string(message["Content-Security-Policy"]),
        std::string(message["X-Frame-Options"]), message.body(),
        field(http::field::retry_after)};
  }
  Answer receive() { return receive_on(client_, buffer_); }

  // True when the server closed the connection (nothing more arrives).
  bool closed_by_server() {
    char byte;
    // The blocking recv returns only once a byte arrives or the peer closes. Only 0, an orderly
    // close, counts as closed.
    ssize_t n = ::recv(client_, &byte, 1, 0);
    return n == 0;
  }
  // Sends one request on a fresh connection and closes it after the first response.
  Answer exchange(const std::string& request) {
    open_connection();
    send(request);
    Answer answer = receive();
    close_connection();
    return answer;
  }

  RequestHandler handler_;
  std::unique_ptr<HttpService> service_;
  int port_ = 0;
  int client_ = -1;
  boost::beast::flat_buffer buffer_;
};

// The default Host, localhost:6080, is one the guard accepts.
std::string get_request(const std::string& target, const std::string& host = "localhost:6080") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

std::string post_request(const std::string& target, const std::string& body,
                         const std::string& extra = "") {
  // Extra headers such as Origin go before Content-Length and must end in CRLF themselves. The
  // length is the body's exact byte count.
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
  // The page is sent with no-cache and a policy limiting every source to the same origin. API
  // replies carry no Cache-Control.
  Answer page = exchange(get_request("/"));
  EXPECT_EQ(page.cache_control, "no-cache");
  EXPECT_EQ(page.csp, "default-src 'self'; frame-ancestors 'none'");
  EXPECT_EQ(exchange(get_request("/api/overview")).cache_control, "");

  // With the file gone, the request still reaches the asset reader, which answers with its own
  // message naming the asset rather than the generic not-found.
  fs::remove(dir_ / "assets/app.js");
  EXPECT_EQ(exchange(get_request("/app.js")).body, R"({"error": "no asset app.js"})");
}

// The guard decides before any body is read: a foreign page learns nothing
// from how its body is answered.
TEST_F(HttpTest, HostThenOriginThenBodyThenTarget) {
  // The rows also show the order. A foreign Host with body "abc" gets 403, not a JSON error. A
  // body that is not a JSON object ("[1, 2]", "null") gets 400. An unparseable target gets 400
  // even with a cross-site header, because the guard needs to know whether a target is the API.
  // The method check comes last: an empty or absent body still reaches 405.
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  const std::string foreign_host =
      "POST /api/x HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 3\r\n\r\nabc";
  const Case cases[] = {
      {foreign_host, 403, R"({"error": "forbidden Host 'evil.example'"})"},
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

// Whatever the status, including a refused Host and input that is not HTTP at all, the reply
// carries X-Frame-Options DENY and a policy ending in frame-ancestors 'none'.
TEST_F(HttpTest, EveryAnswerForbidsFraming) {
  for (std::string request :
       {get_request("/"), get_request("/app.js"), get_request("/api/repos"),
        get_request("/api/nothing"), get_request("/api/repos", "evil.example"), get_request("/mcp"),
        std::string("DELETE / HTTP/1.1\r\nHost: localhost\r\n\r\n"),
        std::string("this is not http\r\n\r\n")}) {
    Answer answer = exchange(request);
    EXPECT_NE(answer.status, 0) << request;
    EXPECT_EQ(answer.frame_options, "DENY") << request;
    EXPECT_TRUE(answer.csp.ends_with("frame-ancestors 'none'")) << request << answer.csp;
  }
}

TEST_F(HttpTest, ContentLengthsThatAreNoDecimalCountAreRefused) {
  // Only plain decimal digits count: letters, a sign, a decimal point and a list are each refused
  // with 400. The connection is then closed, since without a valid length the server cannot tell
  // where the next request would begin.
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
  start_service({.body_limit = 100});
  open_connection();
  // With body_limit 100, a declared length of 101 is refused from the header alone, before any
  // body is sent.
  send("POST /api/overview HTTP/1.1\r\nHost: localhost\r\nContent-Length: 101\r\n\r\n");
  Answer answer = receive();
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.body, R"({"error": "request body too large"})");
  EXPECT_TRUE(closed_by_server());
  close_connection();

  open_connection();
  // A chunked body declares no total up front. Its chunk size 0x65 is 101 bytes, so the limit is
  // hit while the chunks are read, with the same 413 and close.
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
    // Header and body deadlines of 200 ms. Each partial request must get no response and a close
    // well within the 4 s bound.
    start_service({.header_timeout = 200ms, .body_timeout = 200ms});
    open_connection();
    // Whatever the service writes to stderr while dropping the client is captured and discarded.
    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    send(partial);
    EXPECT_EQ(receive().status, 0);
    EXPECT_TRUE(closed_by_server());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    close_connection();
    // The service is destroyed before stderr capture ends, so anything it writes while shutting
    // down is captured too.
    service_.reset();
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(HttpTest, SlowAndIdleConnectionsTakeNoRequestSlot) {
  // Requests that block until released, on a service that runs two at once
  // and lets one more wait.
  std::promise<void> release;
  // A shared_future lets both blocked handler calls wait on the same release.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  start_service({.max_running_requests = 2, .max_waiting_requests = 1},
                [&](const Request& request) {
                  if (request.target == "/block") {
                    ++blocked;
                    released.wait();
                  }
                  return json_reply(200, Json{{"target", request.target}});
                });

  // Many more slow and idle connections than request slots.
  std::vector<int> slow, idle;
  // Fifty connections with unfinished headers. They must not hold any of the two running slots.
  for (int i = 0; i < 50; ++i) {
    slow.push_back(connect_client());
    send_on(slow.back(), "GET /slow HTTP/1.1\r\nHost: local");
  }
  // Ten keep-alive connections each get an answer and then stay open and idle.
  for (int i = 0; i < 10; ++i) {
    idle.push_back(connect_client());
    send_on(idle.back(), get_request("/idle"));
    boost::beast::flat_buffer buffer;
    ASSERT_EQ(receive_on(idle.back(), buffer).status, 200);
  }
  // With sixty connections open, a fresh request is still answered at once.
  EXPECT_EQ(exchange(get_request("/now")).body, R"({"target": "/now"})");

  // Two running requests fill the slots: one more waits its turn, and the
  // next is refused at once, with a hint when to come back.
  int first = connect_client(), second = connect_client(), third = connect_client();
  send_on(first, get_request("/block"));
  send_on(second, get_request("/block"));
  while (blocked < 2) std::this_thread::sleep_for(1ms);
  // Both running slots are taken, so this request goes to the single waiting place.
  send_on(third, get_request("/waited"));
  // The pause gives the third request time to be waiting before the next one arrives.
  std::this_thread::sleep_for(50ms);
  Answer refused = exchange(get_request("/now"));
  // With both slots and the waiting place full, the next request is refused at once, with
  // Retry-After 1.
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, R"({"error": "too many requests in flight \u2014 retry in a moment"})");
  EXPECT_EQ(refused.retry_after, "1");
  release.set_value();
  // After the release all three complete, including the one that waited.
  for (int fd : {first, second, third}) {
    boost::beast::flat_buffer buffer;
    EXPECT_EQ(receive_on(fd, buffer).status, 200);
    ::close(fd);
  }
  EXPECT_EQ(exchange(get_request("/now")).status, 200);
  for (int fd : slow) ::close(fd);
  for (int fd : idle) ::close(fd);
}

TEST_F(HttpTest, PersistentConnectionsAndTheirEnd) {
  open_connection();
  // Three pipelined requests in one send are answered in order. The GET's two-byte body "xy" is
  // consumed as its body, so the third request parses cleanly.
  send(get_request("/api/repos") +
       "GET /api/graph HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\nxy" +
       get_request("/api/overview"));
  EXPECT_EQ(receive().body, R"({"repos": []})");
  EXPECT_EQ(receive().body, R"({"nodes": [], "edges": []})");
  EXPECT_EQ(receive().status, 200);
  // Connection: close ends the connection after its reply. HTTP/1.0 without keep-alive, a PUT
  // (501) and bytes that are not HTTP (400) end it as well.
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
  send("PUT /api/repos HTTP/1.1\r\nHost: localhost\r\n\r\n");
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
  // The interim reply is read raw, so that receive's parse later starts at the final response.
  ASSERT_GT(::recv(client_, interim, sizeof interim - 1, 0), 0);
  EXPECT_TRUE(std::string(interim).starts_with("HTTP/1.1 100 Continue\r\n"));
  send("{}");
  // Once the body has arrived, the POST is still refused by the method check.
  EXPECT_EQ(receive().status, 405);
}

}  // namespace
}  // namespace dravik::dashboard
