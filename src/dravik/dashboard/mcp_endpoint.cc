#include "dravik/dashboard/mcp_endpoint.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "dravik/base/text.h"
#include "dravik/dashboard/mcp_headers.h"
#include "dravik/dashboard/request_handler.h"
#include "dravik/mcp/envelope.h"
#include "dravik/mcp/jsonrpc.h"
#include "dravik/mcp/protocol_version.h"

namespace dravik::dashboard {
namespace {

// The implementation-defined JSON-RPC code of a refusal by the transport.
constexpr int kTransportError = -32000;
constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kVersionHeader = "MCP-Protocol-Version";

// A media type without its parameters, trimmed and in lower case.
std::string essence(std::string_view media_type) {
  return text::ascii_lower(text::strip(media_type.substr(0, media_type.find(';'))));
}

bool accepts_json(std::string_view accept) {
  for (size_t start = 0; start <= accept.size();) {
    const size_t comma = std::min(accept.find(',', start), accept.size());
    const std::string type = essence(accept.substr(start, comma - start));
    if (type == "application/json" || type == "application/*" || type == "*/*") return true;
    start = comma + 1;
  }
  return false;
}

Reply message_reply(int status, const Json& message) {
  return Reply{.status = status,
               .headers = {{"Content-Type", "application/json"}},
               .body = mcp::json_text(message)};
}

Reply refusal(int status, const std::string& message, int code = kTransportError) {
  return message_reply(status, mcp::error_response(nullptr, code, message));
}

Reply empty_reply(int status) { return Reply{.status = status, .headers = {}, .body = {}}; }

// 200 with the reply, or 202 when there is none.
Reply answer(const std::optional<Json>& reply) {
  return reply ? message_reply(200, *reply) : empty_reply(202);
}

// The status of a stateless request's answer: the errors of the request
// itself rather than of what it asked for have their own.
int stateless_status(const Json& reply) {
  const auto error = reply.find("error");
  if (error == reply.end()) return 200;
  const int code = error->value("code", 0);
  if (code == mcp::METHOD_NOT_FOUND) return 404;
  if (code == mcp::UNSUPPORTED_PROTOCOL_VERSION) return 400;
  return 200;
}

}  // namespace

McpEndpoint::McpEndpoint(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate,
                         int bound_port)
    : tools_(std::move(tools)), gate_(gate), bound_port_(bound_port) {}

Reply McpEndpoint::handle(const Request& request) const {
  // Guarded as the API is, whatever the method: the protocol asks for the
  // Origin to be checked on every request.
  if (auto refused = guard_refusal(request.guarded(/*reaches_api=*/true), bound_port_)) {
    return refusal(403, *refused);
  }
  if (request.method == "POST") return post(request);
  if (request.method == "DELETE") return end_session(request);
  Reply reply = refusal(405, "method " + request.method +
                                 " not allowed: this server opens no "
                                 "event stream");
  reply.headers.emplace_back("Allow", "POST, DELETE");
  return reply;
}

Reply McpEndpoint::post(const Request& request) const {
  const std::optional<std::string> content_type = request.header("Content-Type");
  if (!content_type || essence(*content_type) != "application/json") {
    return refusal(415, "Unsupported Media Type: a message is sent as application/json");
  }
  if (auto accept = request.header("Accept"); accept && !accepts_json(*accept)) {
    return refusal(406, "Not Acceptable: this server answers with application/json");
  }
  Json value;
  mcp::Message message;
  try {
    value = mcp::parse_json(request.body);
    if (!value.is_array()) message = mcp::message_from_json(value);
  } catch (const mcp::RpcError& e) {
    return message_reply(400, mcp::error_response(e));
  }
  if (!value.is_array() && mcp::is_stateless(message)) return post_stateless(request, message);

  const std::optional<std::string> version = request.header(kVersionHeader);
  if (version && !mcp::is_handshake_version(*version)) {
    if (!mcp::names_stateless_era(*version)) {
      return refusal(400,
                     "Bad Request: unsupported MCP-Protocol-Version " + text::quoted(*version));
    }
    if (message.kind != mcp::Message::Kind::request) return empty_reply(202);
    return message_reply(400,
                         mcp::error_response(message.id, mcp::INVALID_PARAMS,
                                             "Invalid params: a request of revision " + *version +
                                                 " names it in params._meta[\"" +
                                                 std::string(mcp::PROTOCOL_VERSION_META) + "\"]"));
  }

  const bool initialize = !value.is_array() && message.kind == mcp::Message::Kind::request &&
                          message.method == "initialize";
  const std::optional<std::string> session_id = request.header(kSessionHeader);
  if (!session_id && initialize) {
    auto session = std::make_shared<mcp::Session>(tools_, gate_);
    Reply reply = message_reply(200, *session->handle(message));
    if (session->initialized()) {
      reply.headers.emplace_back(kSessionHeader, sessions_.add(std::move(session)));
    }
    return reply;
  }
  if (!session_id) {
    return refusal(400, "Bad Request: no Mcp-Session-Id; a session starts with initialize");
  }
  const std::shared_ptr<mcp::Session> session = session_of(*session_id, version, !initialize);
  if (!session) {
    return refusal(404, "Session not found: " + text::quoted(*session_id) +
                            "; start a new one with initialize");
  }
  if (!value.is_array()) return answer(session->handle(std::move(message)));
  const std::optional<Json> replies = session->prepare_batch(value)();
  // A batch refused as a whole is answered with one error.
  if (replies && replies->is_object()) return message_reply(400, *replies);
  return answer(replies);
}

Reply McpEndpoint::post_stateless(const Request& request, const mcp::Message& message) const {
  if (message.kind != mcp::Message::Kind::request) return empty_reply(202);
  try {
    check_stateless_headers(request, message, mcp::envelope_version(message));
  } catch (const mcp::RpcError& e) {
    return message_reply(400, mcp::error_response(e));
  }
  // Nothing is kept between stateless requests: each has a session of its
  // own, which it never initializes.
  mcp::Session session(tools_, gate_);
  const std::optional<Json> reply = session.handle(message);
  if (!reply) return empty_reply(202);
  return message_reply(stateless_status(*reply), *reply);
}

std::shared_ptr<mcp::Session> McpEndpoint::session_of(const std::string& id,
                                                      const std::optional<std::string>& version,
                                                      bool may_resume) const {
  if (auto session = sessions_.find(id)) return session;
  if (!may_resume || !mcp::SessionTable::issued_form(id) || sessions_.ended(id)) return nullptr;
  auto resumed = std::make_shared<mcp::Session>(tools_, gate_);
  resumed->resume(version.value_or(std::string(mcp::UNNAMED_HTTP_VERSION)));
  return sessions_.restore(id, std::move(resumed));
}

Reply McpEndpoint::end_session(const Request& request) const {
  const std::optional<std::string> session_id = request.header(kSessionHeader);
  if (!session_id) return refusal(400, "Bad Request: no Mcp-Session-Id");
  if (!sessions_.remove(*session_id)) {
    return refusal(404, "Session not found: " + text::quoted(*session_id));
  }
  return empty_reply(200);
}

}  // namespace dravik::dashboard
