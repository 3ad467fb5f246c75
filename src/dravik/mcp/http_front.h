// HttpFront: the agent protocol over HTTP (the protocol's streamable HTTP
// transport, answering every request with one JSON reply; no event
// streams), free of the server that carries it. Both eras of the protocol
// share it (protocol_version.h). The carrier decides who may ask (the
// dashboard's Host and Origin guard) and hands over the rest:
// - POST carries one JSON-RPC message, or a batch, as application/json
//   (415 otherwise; an Accept header must admit application/json, 406
//   otherwise). A request is answered 200 with its JSON-RPC response; a
//   notification or a response 202 without a body; text that is no message
//   400 with its JSON-RPC error.
// - A stateless request (envelope.h) needs no session. An envelope that
//   lacks a key answers 400 (INVALID_PARAMS), headers that disagree with
//   the body 400 (HEADER_MISMATCH, stateless_headers.h), a revision the
//   server does not speak 400 (UNSUPPORTED_PROTOCOL_VERSION), a method the
//   era does not have 404 (METHOD_NOT_FOUND); other answers, tool errors
//   included, 200.
// - A handshake client's initialize without Mcp-Session-Id opens a
//   session: its reply carries the new session's id in Mcp-Session-Id.
//   Every other message names its session in that header (400 without
//   it). A batch is taken in a session agreed at revision 2025-03-26 (400
//   otherwise).
// - An id the front does not hold (the server restarted, or the session
//   was idle too long) is taken up again as an initialized session, at the
//   revision of MCP-Protocol-Version: clients do not initialize again on
//   their own. Only an id of another form, one its client ended (for the
//   session idle time), or an initialize naming an unknown id answer 404.
// - MCP-Protocol-Version, when sent with a handshake message, must be a
//   handshake revision (400 otherwise; one of the stateless era without
//   the envelope is INVALID_PARAMS).
// - DELETE ends the session it names (200; 400 and 404 as above).
// - Any other method answers 405: the server opens no event stream.
// Refusals of the transport carry a JSON-RPC error without an id.
//
// Thread-safety: handle() serves any number of threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dravik/mcp/http_request.h"
#include "dravik/mcp/jsonrpc.h"
#include "dravik/mcp/session_table.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"

namespace dravik::mcp {

// How long a client is asked to wait before it sends again a request the
// server could not take.
inline constexpr int RETRY_AFTER_SECONDS = 1;

class HttpFront {
 public:
  // `gate` must outlive the front.
  HttpFront(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate);

  HttpReply handle(const HttpRequest& request) const;

  // The reply to a request the carrier cannot take now (too many requests
  // in flight), within the protocol: each request it holds (one, or the
  // requests of a batch) is answered LIMIT_REACHED unrun, with a retry hint
  // ("retryAfterSeconds" in the error's data), 200 so that a client reads
  // it as that request's answer. A body that holds no request answers 503.
  // Both carry Retry-After. Reads the body only.
  static HttpReply busy(const HttpRequest& request);

  // The reply to a request the carrier refuses with `status` (403 for a
  // request its guard turns away): the JSON-RPC error of a transport
  // refusal, without an id.
  static HttpReply refusal(int status, const std::string& message);

 private:
  HttpReply post(const HttpRequest& request) const;
  HttpReply post_stateless(const HttpRequest& request, const Message& message) const;
  // The session of `id`, taken up again at `version` when the front does
  // not hold it and `may_resume`; nullptr when it cannot be had.
  std::shared_ptr<Session> session_of(const std::string& id,
                                      const std::optional<std::string>& version,
                                      bool may_resume) const;
  HttpReply end_session(const HttpRequest& request) const;

  const std::shared_ptr<server::ToolServer> tools_;
  server::SemanticGate& gate_;
  mutable SessionTable sessions_;  // thread-safe
};

}  // namespace dravik::mcp
