// /mcp: the agent protocol over the dashboard's HTTP server. Every request
// passes the dashboard's Host and Origin guard, the Origin checked whatever
// the method (403 otherwise); the protocol's front (mcp/http_front.h)
// answers the rest.
//
// Thread-safety: handle() serves every connection thread at once.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "dravik/dashboard/reply.h"
#include "dravik/mcp/http_front.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"

namespace dravik::dashboard {

inline constexpr std::string_view MCP_PATH = "/mcp";

struct Request;  // request_handler.h

class McpEndpoint {
 public:
  // `gate` must outlive the endpoint; `bound_port` is the port the server
  // listens on (an Origin must name it).
  McpEndpoint(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate,
              int bound_port);

  Reply handle(const Request& request) const;
  // The protocol's answer to a request the server cannot take now
  // (mcp::HttpFront::busy), after the guard.
  Reply busy(const Request& request) const;
  // The guard's 403, if the request does not pass it.
  std::optional<Reply> refused(const Request& request) const;

 private:
  const int bound_port_;
  const mcp::HttpFront front_;
};

}  // namespace dravik::dashboard
