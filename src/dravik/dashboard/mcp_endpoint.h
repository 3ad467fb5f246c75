// POST /mcp: the agent protocol over the dashboard's HTTP server (the
// protocol's streamable HTTP transport, answering every request with one
// JSON reply; no event streams). Both eras of the protocol share the
// endpoint (mcp/protocol_version.h).
//
// Every request passes the dashboard's Host and Origin guard, the Origin
// checked whatever the method (403 otherwise). Then:
// - POST carries one JSON-RPC message, or a batch, as application/json
//   (415 otherwise; an Accept header must admit application/json, 406
//   otherwise). A request is answered 200 with its JSON-RPC response; a
//   notification or a response 202 without a body; text that is no message
//   400 with its JSON-RPC error.
// - A stateless request (mcp/envelope.h) needs no session. An envelope
//   that lacks a key answers 400 (INVALID_PARAMS), headers that disagree
//   with the body 400 (HEADER_MISMATCH, mcp_headers.h), a revision the
//   server does not speak 400 (UNSUPPORTED_PROTOCOL_VERSION), a method the
//   era does not have 404 (METHOD_NOT_FOUND); other answers, tool errors
//   included, 200.
// - A handshake client's initialize without Mcp-Session-Id opens a
//   session: its reply carries the new session's id in Mcp-Session-Id.
//   Every other message names its session in that header (400 without
//   it). A batch is taken in a session agreed at revision 2025-03-26 (400
//   otherwise).
// - An id the endpoint does not hold (it restarted, or the session was idle
//   too long) is taken up again as an initialized session, at the revision
//   of MCP-Protocol-Version: clients do not initialize again on their own.
//   Only an id of another form, one its client ended (for the session idle
//   time), or an initialize naming an unknown id answer 404.
// - MCP-Protocol-Version, when sent with a handshake message, must be a
//   handshake revision (400 otherwise; one of the stateless era without
//   the envelope is INVALID_PARAMS).
// - DELETE ends the session it names (200; 400 and 404 as above).
// - GET answers 405: the server opens no event stream.
// Refusals of the transport carry a JSON-RPC error without an id.
//
// Thread-safety: handle() serves every connection thread at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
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
  Reply post_stateless(const Request& request, const mcp::Message& message) const;
  // The session of `id`, taken up again at `version` when the endpoint
  // does not hold it and `may_resume`; nullptr when it cannot be had.
  std::shared_ptr<mcp::Session> session_of(const std::string& id,
                                           const std::optional<std::string>& version,
                                           bool may_resume) const;
  Reply end_session(const Request& request) const;

  const std::shared_ptr<server::ToolServer> tools_;
  server::SemanticGate& gate_;
  const int bound_port_;
  mutable mcp::SessionTable sessions_;  // thread-safe
};

}  // namespace dravik::dashboard
