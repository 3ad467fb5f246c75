/*
 * Serves the dashboard until a stop signal arrives. It binds a loopback listener and reads back
 * the port actually bound, then builds one DashboardApi and RequestHandler in a shared block. It
 * hands the listener to HttpService, whose handle, busy and refusal callbacks each hold that
 * block. Next it prints the banner and may open the browser from a detached thread. It blocks on
 * the signal descriptor, then shuts the service down first and the process's semantic gate after
 * it.
 */
#include "dravik/dashboard/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "dravik/base/error.h"
#include "dravik/base/stop_signals.h"
#include "dravik/config/config.h"
#include "dravik/dashboard/assets.h"
#include "dravik/dashboard/browser.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/http_service.h"
#include "dravik/dashboard/request_handler.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"

namespace dravik::dashboard {
namespace {

// How long the detached thread sleeps before it opens the browser.
constexpr auto kBrowserDelay = std::chrono::milliseconds(500);
// Passed to HttpService::shutdown as the wait for requests still running.
constexpr auto kShutdownWait = std::chrono::seconds(3);
constexpr int kListenBacklog = 128;
// How long a semantic call still running may delay the end.
constexpr auto kSemanticShutdownBound = std::chrono::seconds(30);

// Owns one descriptor and closes it on destruction unless release() has handed it over. This lets
// listen_on's throwing paths close the socket without extra code.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What the requests share; kept alive by requests still running after
// serve() has returned.
struct Shared {
  std::unique_ptr<DashboardApi> api;
  std::unique_ptr<RequestHandler> handler;
};

int listen_on(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw os_error(errno, "cannot create the listening socket");
  Fd owner(fd);
  int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string where = "127.0.0.1:" + std::to_string(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw os_error(errno, "cannot listen on " + where);
  }
  if (::listen(fd, kListenBacklog) != 0) throw os_error(errno, "cannot listen on " + where);
  return owner.release();
}

// Reads back the port the listener holds. With port 0 requested, this yields the kernel's pick,
// and both the banner and the handler use it.
int bound_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw os_error(errno, "cannot read the listening address");
  }
  return ntohs(address.sin_port);
}

}  // namespace

void serve(const ServeOptions& options) {
  const int port = options.port ? *options.port : config::dashboard_port();
  if (port < 0 || port > 65535) {
    throw ValueError("port must be between 0 and 65535, not " + std::to_string(port));
  }
  // Held through a shared_ptr that the service's lambdas copy, so the api and handler outlive
  // serve() for requests still running after it returns.
  auto shared = std::make_shared<Shared>();
  shared->api = std::make_unique<DashboardApi>(server::process_tool_server(),
                                               server::process_semantic_gate());

  Fd listener(listen_on(port));
  const int bound = bound_port(listener.get());
  // Built only after binding because it takes the bound port, not the requested one.
  shared->handler = std::make_unique<RequestHandler>(
      *shared->api, bound, options.assets_dir ? *options.assets_dir : default_assets_dir());

  // Stop signals are caught from here until serve() returns and are read through read_fd().
  StopSignals signals;

  HttpService service(
      listener.release(),
      [shared](const Request& request) { return shared->handler->handle(request); }, options.limits,
      [shared](const Request& request) { return shared->handler->busy(request); },
      [shared](const Request& request) { return shared->handler->refusal(request); });
  const std::string url = "http://127.0.0.1:" + std::to_string(bound);
  std::cout << "dravik dashboard listening on " << url << " (Ctrl-C to stop)" << std::endl;
  if (options.open_browser) {
    std::thread([url] {
      std::this_thread::sleep_for(kBrowserDelay);
      open_in_browser(url);
    }).detach();
  }

  pollfd wake{.fd = signals.read_fd(), .events = POLLIN, .revents = 0};
  // An infinite poll that only EINTR restarts; any readiness on the descriptor ends the wait.
  while (::poll(&wake, 1, -1) <= 0) {
    if (errno != EINTR) throw os_error(errno, "cannot wait for the stop signal");
  }
  service.shutdown(kShutdownWait);
  // On standard error: the reader of standard output may be gone by now.
  std::cerr << "dravik dashboard stopped — index runs it started go on (dravik list shows them)"
            << std::endl;
  // Returns false when a semantic call is still running after the bound; serve() then reports it
  // and returns anyway.
  if (!server::process_semantic_gate().shutdown(kSemanticShutdownBound)) {
    std::cerr << "dashboard: a semantic search was still running after "
              << kSemanticShutdownBound.count() << " s and was left behind" << std::endl;
  }
}

}  // namespace dravik::dashboard
