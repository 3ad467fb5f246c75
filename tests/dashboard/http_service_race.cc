// Built with ThreadSanitizer (dashboard_tsan_tests): clients on several
// threads send whole requests, leave while theirs runs or while they send
// it, over the cap of running requests, and the service shuts down with
// requests still running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "deadline_socket.h"
#include "dravik/dashboard/http_service.h"
#include "loopback.h"

namespace dravik::dashboard {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

// The status of the reply to `request` on a new connection; 0 when the
// connection ends without one, -1 when none came in time.
int status_of(int port, const std::string& request) {
  int fd = testkit::connect_loopback(port);
  if (fd < 0) return 0;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  DeadlineSocket socket(fd);
  socket.expires_after(10s);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  boost::beast::error_code ec;
  http::read(socket, buffer, parser, ec);
  ::close(fd);
  if (ec == boost::beast::error::timeout) return -1;
  return ec ? 0 : static_cast<int>(parser.get().result_int());
}

TEST(HttpServiceRace, ClientsThatComeAndGoAndAShutdownMidRequest) {
  int port = 0;
  const int listener = testkit::listen_loopback(port);
  ASSERT_GE(listener, 0);
  // The late requests run until the service has shut down, however long
  // the shutdown takes to reach their connections.
  std::atomic<int> late_running{0}, late_returned{0};
  std::promise<void> release_late;
  const std::shared_future<void> late_released = release_late.get_future().share();
  auto service = std::make_unique<HttpService>(
      listener,
      [&](const Request& request) {
        if (request.target == "/slow") std::this_thread::sleep_for(20ms);
        if (request.target == "/late") {
          ++late_running;
          late_released.wait();
          ++late_returned;
        }
        return json_reply(200, Json{{"target", request.target}});
      },
      ConnectionLimits{.max_running_requests = 4});

  std::atomic<int> answered{0}, refused{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        switch ((t + i) % 3) {
          case 0: {
            const int status = status_of(port, "GET /slow HTTP/1.1\r\nHost: localhost\r\n\r\n");
            EXPECT_TRUE(status == 200 || status == 503) << status;
            ++(status == 200 ? answered : refused);
            break;
          }
          case 1:    // gone while its request runs
          case 2: {  // gone before its header is complete
            int fd = testkit::connect_loopback(port);
            const std::string bytes = (t + i) % 3 == 1
                                          ? "GET /slow HTTP/1.1\r\nHost: localhost\r\n\r\n"
                                          : "GET /slow HTTP/1.1\r\nHo";
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::close(fd);
            break;
          }
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_GT(answered, 0);
  EXPECT_EQ(answered + refused, 8 * 10);

  // Requests still running when the service ends are left behind safely;
  // their clients see the connection end without a reply.
  std::vector<std::thread> late;
  for (int i = 0; i < 4; ++i) {
    late.emplace_back([port] {
      int status;
      // A slot may still be held by a request whose client left.
      while ((status = status_of(port, "GET /late HTTP/1.1\r\nHost: localhost\r\n\r\n")) == 503) {
      }
      EXPECT_EQ(status, 0);
    });
  }
  while (late_running < 4) std::this_thread::sleep_for(1ms);
  service->shutdown(0ms);
  for (auto& thread : late) thread.join();
  service.reset();
  release_late.set_value();
  while (late_returned < 4) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);  // their threads hand the replies over and end
}

}  // namespace
}  // namespace dravik::dashboard
