// POST /mcp: the agent protocol over the dashboard's HTTP server (the
// protocol's streamable HTTP transport, answering every request with one
// JSON reply; no event streams).
//
// Every request passes the dashboard's Host and Origin guard, the Origin
// checked whatever the method (403 otherwise). Then:
// - POST carries one JSON-RPC message as application/json (415 otherwise;
//   an Accept header must admit application/json, 406 otherwise). A
//   request is answered 200 with its JSON-RPC response; a notification or
//   a response 202 without a body; text that is no message 400 with its
//   JSON-RPC error.
// - initialize without Mcp-Session-Id opens a session: its reply carries
//   the new session's id in Mcp-Session-Id. Every other message names its
//   session in that header: without it 400, with an id that is unknown (or
//   no longer known) 404, which tells the client to initialize again.
// - MCP-Protocol-Version, when sent, must be a version this server speaks
//   (400 otherwise).
// - DELETE ends the session it names (200; 400 and 404 as above).
// - GET answers 405: the server opens no event stream.
// Refusals carry a JSON-RPC error without an id.
//
// Thread-safety: handle() serves every connection thread at once.
#pragma once

#include <memory>
#include <string_view>

#include "dravik/dashboard/reply.h"
#include "dravik/mcp/session_table.h"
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

 private:
  Reply post(const Request& request) const;
  Reply end_session(const Request& request) const;

  const std::shared_ptr<server::ToolServer> tools_;
  server::SemanticGate& gate_;
  const int bound_port_;
  mutable mcp::SessionTable sessions_;  // thread-safe
};

}  // namespace dravik::dashboard
