// Requests to zoekt go out over kept connections, and a server found healthy
// is not probed again before every request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "dravik/search/http_exchange.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/search/zoekt_search.h"
#include "loopback_server.h"
#include "scratch.h"

namespace dravik::search {
namespace {

// The client ports the server saw, one per connection.
class CountingServer {
 public:
  // All routes share one handler, which records the client port and counts the path. Since a kept
  // connection keeps its client port, the size of the port set is the number of connections.
  CountingServer() {
    auto note = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      ports_.insert(request.remote_port);
      ++requests_[request.path];
      if (request.path == "/healthz" || request.path == "/readyz") response.status = 200;
      // Closing after /bye makes the client open a fresh connection for its next request.
      if (request.path == "/bye") response.set_header("Connection", "close");
      // A 500 from search makes the exchange fail, which the second test uses to force a new
      // health probe.
      if (request.path == "/api/search") response.status = 500;
    };
    for (const char* path : {"/healthz", "/readyz"}) loopback_.server().Get(path, note);
    for (const char* path : {"/api", "/bye", "/api/search"}) loopback_.server().Post(path, note);
    loopback_.server().set_keep_alive_timeout(1);  // for a quick stop
    loopback_.start();
  }
  std::string url() const { return loopback_.url(); }
  int port() const { return loopback_.port(); }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return ports_.size();
  }
  int requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    return requests_[path];
  }

 private:
  std::mutex mutex_;
  std::set<int> ports_;
  std::map<std::string, int> requests_;
  LoopbackServer loopback_;
};

TEST(KeptConnection, RequestsShareOneConnectionAndOneTheServerClosedIsReplaced) {
  CountingServer server;
  // Three posts over one kept connection show up as a single client port.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(http_post_json(server.url() + "/api", "{}", 5).status, 200);
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(http_post_json(server.url() + "/bye", "{}", 5).status, 200);
  EXPECT_EQ(http_post_json(server.url() + "/api", "{}", 5).status, 200);
  // The server closed the first connection after /bye, so the fourth /api request came from a
  // second port.
  EXPECT_EQ(server.connections(), 2u);
  EXPECT_EQ(server.requests("/api"), 4);
}

TEST(KeptConnection, AHealthyServerIsProbedAgainOnlyAfterAnExchangeFailed) {
  CountingServer server;
  testkit::ScratchDir scratch;
  // The pidfile names this live test process, so the lifecycle treats the counting server on that
  // port as a recorded, running server.
  testkit::write_file(scratch / "data" / "zoekt-webserver.pid", std::to_string(::getpid()));
  ZoektLifecycle lifecycle(scratch / "index", scratch / "data", {.port = server.port()});
  EXPECT_EQ(lifecycle.base_url_if_running(), server.url());
  EXPECT_EQ(lifecycle.base_url_if_running(), server.url());
  // The second call answered from the remembered health, without a new /healthz request.
  EXPECT_EQ(server.requests("/healthz"), 1);

  // The failed search exchange drops that memory, so the next call probes /healthz again and the
  // count reaches 2.
  EXPECT_THROW(search_zoekt(server.url(), "x"), ZoektUnavailableError);
  EXPECT_EQ(lifecycle.base_url_if_running(), server.url());
  EXPECT_EQ(server.requests("/healthz"), 2);
}

}  // namespace
}  // namespace dravik::search
