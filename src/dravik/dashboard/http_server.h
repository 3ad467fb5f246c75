// `serve`: the dashboard's HTTP server on the loopback address.
//
// Binds 127.0.0.1 only and serves it with HttpService (http_service.h): a
// few I/O threads carry every connection, each request runs on a worker
// thread (at most ConnectionLimits::max_running_requests at once; more
// wait their turn, and past ConnectionLimits::max_waiting_requests get the
// busy reply, RequestHandler::busy), so idle and slow connections cost no
// thread. All requests share one DashboardApi over the process's tool
// server.
#pragma once

#include <filesystem>
#include <optional>

#include "dravik/dashboard/connection.h"

namespace dravik::dashboard {

struct ServeOptions {
  // nullopt: config::dashboard_port(). 0 lets the system pick a free port.
  std::optional<int> port{};
  // Opens the URL in the browser half a second after the banner.
  bool open_browser = true;
  // nullopt: default_assets_dir().
  std::optional<std::filesystem::path> assets_dir{};
  ConnectionLimits limits{};
};

// Listens, prints "dravik dashboard listening on http://127.0.0.1:<port>
// (Ctrl-C to stop)" with the port actually bound, and serves until SIGINT
// or SIGTERM arrives; then it stops accepting, ends the open connections
// (waiting a moment for requests in flight), says on standard error in one
// line that it stopped, lets a semantic call still running end (at most
// 30 s) and returns normally. Index runs it spawned
// run on in their own sessions. The two
// signals are handled only while serve() runs.
// Throws ValueError for a port outside 0..65535 and OsError when the
// address cannot be bound, before printing anything.
void serve(const ServeOptions& options = {});

}  // namespace dravik::dashboard
