// One request of the dashboard, from its decoded parts to its reply: the
// POST body, the guard, the target, the frontend files and
// the API.
//
// Knows nothing of sockets; the connection layer (connection.h) reads the
// request and writes the reply. Thread-safe: one handler serves every
// connection.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/guard.h"
#include "dravik/dashboard/mcp_endpoint.h"
#include "dravik/dashboard/reply.h"

namespace dravik::dashboard {

struct Request {
  std::string method;  // "GET", "POST" or "DELETE"
  std::string target;  // the raw request target
  std::string body;    // the raw body (read for POST only)
  // Every header as sent, names in their own case.
  std::vector<std::pair<std::string, std::string>> headers = {};

  // The value of the first header called `name` (compared without regard
  // to case); nullopt when none was sent.
  std::optional<std::string> header(std::string_view name) const;
  // How many headers called `name` were sent.
  std::size_t header_count(std::string_view name) const;
  // What the guard reads of this request (Host, Origin, Sec-Fetch-Site).
  GuardedRequest guarded(bool reaches_api) const;
};

class RequestHandler {
 public:
  // `api` must outlive the handler; `bound_port` is the port the server
  // listens on (the Origin of a POST must name it).
  RequestHandler(const DashboardApi& api, int bound_port, std::filesystem::path assets_dir);

  // The path MCP_PATH goes to the agent protocol's endpoint
  // (mcp_endpoint.h), whatever the method. Other paths answer 501 to a
  // method other than GET and POST, and then, in this order: the guard
  // (403; refusal()), a POST body that is not a JSON object (400), a target
  // that cannot be split (400); then "/" and "/index.html"
  // give index.html, "app.js" and "style.css" (after any number of leading
  // "/") their files, other paths outside "/api/" 404, and "/api/..." the
  // API's answer. Failures to write a payload are logged on standard error.
  Reply handle(const Request& request) const;
  // The guard's 403 reply to a request (guard.h, where a request whose path
  // begins with "/api/" reaches the API; the endpoint's own for MCP_PATH),
  // nullopt when it may go on. Reads the headers and target only: the
  // connection asks it before it reads a body.
  std::optional<Reply> refusal(const Request& request) const;
  // The reply to a request the server cannot take now: the agent
  // protocol's answer for MCP_PATH (mcp_endpoint.h), busy_reply() for
  // every other path.
  Reply busy(const Request& request) const;

 private:
  Reply serve_asset(const std::string& name) const;

  const DashboardApi& api_;
  const int bound_port_;
  const std::filesystem::path assets_dir_;
  const McpEndpoint mcp_;
};

}  // namespace dravik::dashboard
