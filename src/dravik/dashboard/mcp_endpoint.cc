#include "dravik/dashboard/mcp_endpoint.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "dravik/base/text.h"
#include "dravik/dashboard/request_handler.h"
#include "dravik/mcp/jsonrpc.h"
#include "dravik/mcp/protocol_version.h"

namespace dravik::dashboard {
namespace {

// The implementation-defined JSON-RPC code of a refusal by the transport.
constexpr int kTransportError = -32000;
constexpr std::string_view kSessionHeader = "Mcp-Session-Id";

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
  if (auto version = request.header("MCP-Protocol-Version");
      version && !mcp::is_supported_version(*version)) {
    return refusal(400, "Bad Request: unsupported MCP-Protocol-Version " + text::quoted(*version));
  }
  mcp::Message message;
  try {
    message = mcp::read_message(request.body);
  } catch (const mcp::RpcError& e) {
    return message_reply(400, mcp::error_response(e));
  }

  const std::optional<std::string> session_id = request.header(kSessionHeader);
  std::shared_ptr<mcp::Session> session;
  if (!session_id && message.kind == mcp::Message::Kind::request &&
      message.method == "initialize") {
    session = std::make_shared<mcp::Session>(tools_, gate_);
    const std::optional<Json> reply = session->handle(message);
    Reply answer = message_reply(200, *reply);
    if (session->initialized()) {
      answer.headers.emplace_back(kSessionHeader, sessions_.add(std::move(session)));
    }
    return answer;
  }
  if (!session_id) {
    return refusal(400, "Bad Request: no Mcp-Session-Id; a session starts with initialize");
  }
  session = sessions_.find(*session_id);
  if (!session) {
    return refusal(404, "Session not found: " + text::quoted(*session_id) +
                            "; start a new one with initialize");
  }
  if (std::optional<Json> reply = session->handle(message)) return message_reply(200, *reply);
  return empty_reply(202);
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
