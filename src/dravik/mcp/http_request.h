// An HTTP request and reply as the agent protocol's HTTP transport sees
// them: the method, the headers and the body in, the status, headers and
// body out. The server that carries them (the dashboard) maps its own
// requests to these and back. Plain values; thread-compatible.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik::mcp {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string_view method;  // "POST", "DELETE", ...
  // Every header as sent, names in their own case.
  std::span<const std::pair<std::string, std::string>> headers;
  std::string_view body;

  // The value of the first header called `name` (compared without regard
  // to case); nullopt when none was sent.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  HttpHeaders headers;  // in the order they are written
  std::string body;
};

}  // namespace dravik::mcp
