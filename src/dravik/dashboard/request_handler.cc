/*
 * Routes one request: MCP_PATH goes to its McpEndpoint, other paths go through the guard and body
 * decoding, and then either a frontend file is served or the API's result is written as JSON.
 * refusal(), handle() and busy() each split the target on their own and send MCP_PATH to the
 * endpoint first.
 */
#include "dravik/dashboard/request_handler.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <iostream>
#include <utility>

#include "dravik/dashboard/assets.h"
#include "dravik/dashboard/dashboard_error.h"
#include "dravik/dashboard/request_body.h"
#include "dravik/dashboard/target.h"

namespace dravik::dashboard {

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    // Only the first match is returned, so later copies of a repeated header are ignored here;
    // header_count exposes them.
    if (boost::beast::iequals(field, boost::beast::string_view(name.data(), name.size()))) {
      return value;
    }
  }
  return std::nullopt;
}

std::size_t Request::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& field) {
        return boost::beast::iequals(field.first,
                                     boost::beast::string_view(name.data(), name.size()));
      }));
}

GuardedRequest Request::guarded(bool reaches_api) const {
  return {.method = method,
          .reaches_api = reaches_api,
          .host = header("Host"),
          .origin = header("Origin"),
          .sec_fetch_site = header("Sec-Fetch-Site"),
          .host_count = header_count("Host")};
}

RequestHandler::RequestHandler(const DashboardApi& api, int bound_port,
                               std::filesystem::path assets_dir)
    : api_(api),
      bound_port_(bound_port),
      assets_dir_(std::move(assets_dir)),
      mcp_(api.tool_server(), api.semantic_gate(), bound_port) {}

std::optional<Reply> RequestHandler::refusal(const Request& request) const {
  const auto split = split_target(request.target);
  // The endpoint's own refusal replaces the dashboard guard for this path.
  if (split && split->path == MCP_PATH) return mcp_.refused(request);
  // An unsplittable target counts as not reaching the API for the guard; handle() answers it 400
  // afterwards.
  const bool reaches_api = split && split->path.starts_with("/api/");
  if (auto refusal = guard_refusal(request.guarded(reaches_api), bound_port_)) {
    return error_reply(403, *refusal);
  }
  return std::nullopt;
}

Reply RequestHandler::handle(const Request& request) const {
  const auto split = split_target(request.target);
  if (split && split->path == MCP_PATH) return mcp_.handle(request);
  if (request.method != "GET" && request.method != "POST") {
    return error_reply(501, "unsupported method " + request.method);
  }
  // The guard runs before the body is decoded, so the body of a refused request is never parsed.
  if (auto refused = refusal(request)) return std::move(*refused);
  Json body = Json::object();
  if (request.method == "POST") {
    try {
      body = decode_body(request.body);
    } catch (const DashboardError& e) {
      return error_reply(e.status(), e.what());
    }
  }
  if (!split) return error_reply(400, "invalid request path");

  const std::string& path = split->path;
  if (path == "/" || path == "/index.html") return serve_asset("index.html");
  if (!path.starts_with("/api/")) {
    // Leading slashes are stripped, so "//app.js" gives "app.js". For a path of slashes only, npos
    // is clamped to the size, the name is empty and the answer is 404.
    std::string name = path.substr(std::min(path.find_first_not_of('/'), path.size()));
    if (name == "app.js" || name == "style.css") return serve_asset(name);
    return error_reply(404, "not found: " + path);
  }

  const std::string api_path = percent_decode(path);
  auto [status, payload] =
      api_.dispatch(request.method, api_path, QueryMap::parse(split->query), body);
  std::string failure;
  // failure starts empty and json_reply fills it only when it had to answer 500, so only those
  // cases are logged.
  Reply reply = json_reply(status, std::move(payload), &failure);
  if (!failure.empty()) {
    std::cerr << "dashboard: " << request.method << " " << api_path << ": ValueError: " << failure
              << std::endl;
  }
  return reply;
}

Reply RequestHandler::busy(const Request& request) const {
  const auto split = split_target(request.target);
  if (split && split->path == MCP_PATH) return mcp_.busy(request);
  return busy_reply();
}

Reply RequestHandler::serve_asset(const std::string& name) const {
  try {
    auto bytes = assets_bytes(assets_dir_, name);
    // A missing asset answers 404, while an exception while reading it answers 500 with its
    // message.
    if (!bytes) return error_reply(404, "no asset " + name);
    return asset_reply(name, std::move(*bytes));
  } catch (const std::exception& e) {
    return error_reply(500, e.what());
  }
}

}  // namespace dravik::dashboard
