/*
 * Serves the agent protocol over HTTP. handle() dispatches on the method. For POST, headers are
 * checked first, then the body is parsed once. A single stateless request goes to post_stateless
 * with a throwaway Session, and handshake messages go through sessions_: initialize opens a
 * session, and session_of finds or resumes the one a header names. busy() and refusal() are static
 * and only build replies from their arguments. sessions_ is the only state shared across calls.
 */
#include "dravik/mcp/http_front.h"

#include <algorithm>
#include <utility>

#include "dravik/base/text.h"
#include "dravik/mcp/envelope.h"
#include "dravik/mcp/protocol_version.h"
#include "dravik/mcp/stateless_headers.h"

namespace dravik::mcp {
namespace {

// The implementation-defined JSON-RPC code of a refusal by the transport.
constexpr int kTransportError = -32000;
constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kVersionHeader = "MCP-Protocol-Version";

// A media type without its parameters, trimmed and in lower case.
std::string essence(std::string_view media_type) {
  // Example: " Application/JSON; charset=utf-8" becomes "application/json"; without ';' find gives
  // npos and the whole text is kept.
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

HttpReply message_reply(int status, const Json& message) {
  return HttpReply{.status = status,
                   .headers = {{"Content-Type", "application/json"}},
                   .body = json_text(message)};
}

HttpReply transport_refusal(int status, const std::string& message) {
  // A refusal of the transport carries a null id.
  return message_reply(status, error_response(nullptr, kTransportError, message));
}

HttpReply empty_reply(int status) { return HttpReply{.status = status, .headers = {}, .body = {}}; }

// 200 with the reply, or 202 when there is none.
HttpReply answer(const std::optional<Json>& reply) {
  return reply ? message_reply(200, *reply) : empty_reply(202);
}

// The status of a stateless request's answer: the errors of the request
// itself rather than of what it asked for have their own.
int stateless_status(const Json& reply) {
  const auto error = reply.find("error");
  if (error == reply.end()) return 200;
  // An error without a code reads as 0 and is answered 200.
  const int code = error->value("code", 0);
  if (code == METHOD_NOT_FOUND) return 404;
  if (code == UNSUPPORTED_PROTOCOL_VERSION) return 400;
  // Every other error, INVALID_PARAMS and tool errors included, stays 200.
  return 200;
}

}  // namespace

HttpFront::HttpFront(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate)
    : tools_(std::move(tools)), gate_(gate) {}

HttpReply HttpFront::refusal(int status, const std::string& message) {
  return transport_refusal(status, message);
}

HttpReply HttpFront::busy(const HttpRequest& request) {
  const std::string message = "not run: the server has too many requests in flight — retry in " +
                              std::to_string(RETRY_AFTER_SECONDS) + " s";
  const Json retry = {{"retryAfterSeconds", RETRY_AFTER_SECONDS}};
  // The requests of the body, by their ids.
  Json replies = Json::array();
  Json value;
  try {
    // A body that is no JSON leaves `value` null. That null is then read as one element,
    // message_from_json throws, no reply is collected, and the answer is 503.
    value = parse_json(request.body);
  } catch (const RpcError&) {
  }
  const bool batch = value.is_array();
  // A single value is wrapped so that one loop serves both cases. Notifications and responses
  // collect nothing.
  for (const Json& element : batch ? value : Json::array({value})) {
    try {
      const Message asked = message_from_json(element);
      if (asked.kind == Message::Kind::request) {
        replies.push_back(error_response(asked.id, LIMIT_REACHED, message, retry));
      }
    } catch (const RpcError&) {
      // No request to answer.
    }
  }
  // The reply mirrors the body: a lone object for a single request, an array for a batch. A batch
  // without requests gets 503.
  HttpReply reply = replies.empty()
                        ? message_reply(503, error_response(nullptr, LIMIT_REACHED, message, retry))
                        : message_reply(200, batch ? replies : replies[0]);
  reply.headers.emplace_back("Retry-After", std::to_string(RETRY_AFTER_SECONDS));
  return reply;
}

HttpReply HttpFront::handle(const HttpRequest& request) const {
  if (request.method == "POST") return post(request);
  if (request.method == "DELETE") return end_session(request);
  // GET and every method other than POST and DELETE end here.
  HttpReply reply = transport_refusal(405, "method " + std::string(request.method) +
                                               " not allowed: this server opens no event stream");
  reply.headers.emplace_back("Allow", "POST, DELETE");
  return reply;
}

HttpReply HttpFront::post(const HttpRequest& request) const {
  const std::optional<std::string> content_type = request.header("Content-Type");
  // A missing Content-Type is refused like a wrong one.
  if (!content_type || essence(*content_type) != "application/json") {
    return transport_refusal(415, "Unsupported Media Type: a message is sent as application/json");
  }
  // A missing Accept header is allowed; only a header that excludes JSON gives 406.
  if (auto accept = request.header("Accept"); accept && !accepts_json(*accept)) {
    return transport_refusal(406, "Not Acceptable: this server answers with application/json");
  }
  Json value;
  Message message;
  try {
    value = parse_json(request.body);
    // A batch is not read into `message`, which stays default-constructed (a request with a null
    // id).
    if (!value.is_array()) message = message_from_json(value);
  } catch (const RpcError& e) {
    // Both parse errors and invalid messages answer 400; the id is included when it could be read.
    return message_reply(400, error_response(e));
  }
  // Only a single message can be stateless; a batch always takes the handshake path.
  if (!value.is_array() && is_stateless(message)) return post_stateless(request, message);

  const std::optional<std::string> version = request.header(kVersionHeader);
  if (version && !is_handshake_version(*version)) {
    // "2024-01-01" is no handshake revision and sorts before "2026-07-28", so it is refused as
    // unsupported. "2026-07-28" sent without the envelope falls through to INVALID_PARAMS below.
    if (!names_stateless_era(*version)) {
      return transport_refusal(
          400, "Bad Request: unsupported MCP-Protocol-Version " + text::quoted(*version));
    }
    // A notification or response has nothing to answer, so it gets 202.
    if (message.kind != Message::Kind::request) return empty_reply(202);
    return message_reply(400, error_response(message.id, INVALID_PARAMS,
                                             "Invalid params: a request of revision " + *version +
                                                 " names it in params._meta[\"" +
                                                 std::string(PROTOCOL_VERSION_META) + "\"]"));
  }

  const bool initialize =
      !value.is_array() && message.kind == Message::Kind::request && message.method == "initialize";
  const std::optional<std::string> session_id = request.header(kSessionHeader);
  // The session is registered, and its id sent, only when the handshake left it initialized;
  // otherwise it is dropped with the reply.
  if (!session_id && initialize) {
    auto session = std::make_shared<Session>(tools_, gate_);
    HttpReply reply = message_reply(200, *session->handle(message));
    if (session->initialized()) {
      reply.headers.emplace_back(kSessionHeader, sessions_.add(std::move(session)));
    }
    return reply;
  }
  if (!session_id) {
    return transport_refusal(400,
                             "Bad Request: no Mcp-Session-Id; a session starts with initialize");
  }
  // An initialize that names an id gets may_resume false, so an unknown id answers 404 instead of
  // being resumed.
  const std::shared_ptr<Session> session = session_of(*session_id, version, !initialize);
  if (!session) {
    return transport_refusal(404, "Session not found: " + text::quoted(*session_id) +
                                      "; start a new one with initialize");
  }
  if (!value.is_array()) return answer(session->handle(std::move(message)));
  // prepare_batch's result is called at once to get the replies. An object means the batch was
  // refused as a whole, an array holds per-element replies, and nullopt gives 202.
  const std::optional<Json> replies = session->prepare_batch(value)();
  // A batch refused as a whole is answered with one error.
  if (replies && replies->is_object()) return message_reply(400, *replies);
  return answer(replies);
}

HttpReply HttpFront::post_stateless(const HttpRequest& request, const Message& message) const {
  // Notifications and responses are not run.
  if (message.kind != Message::Kind::request) return empty_reply(202);
  try {
    // envelope_version runs first, so a malformed envelope is refused before the headers are
    // compared with the revision it names.
    check_stateless_headers(request, message, envelope_version(message));
  } catch (const RpcError& e) {
    return message_reply(400, error_response(e));
  }
  // Nothing is kept between stateless requests: each has a session of its
  // own, which it never initializes.
  Session session(tools_, gate_);
  const std::optional<Json> reply = session.handle(message);
  if (!reply) return empty_reply(202);
  // The status comes from the reply's error code (stateless_status).
  return message_reply(stateless_status(*reply), *reply);
}

std::shared_ptr<Session> HttpFront::session_of(const std::string& id,
                                               const std::optional<std::string>& version,
                                               bool may_resume) const {
  // An id the table holds is returned whatever may_resume says.
  if (auto session = sessions_.find(id)) return session;
  // Resuming is refused for an initialize, for an id not of the form the table issues, and for an
  // id its client ended.
  if (!may_resume || !SessionTable::issued_form(id) || sessions_.ended(id)) return nullptr;
  auto resumed = std::make_shared<Session>(tools_, gate_);
  // Without MCP-Protocol-Version the session resumes at UNNAMED_HTTP_VERSION ("2025-03-26").
  resumed->resume(version.value_or(std::string(UNNAMED_HTTP_VERSION)));
  return sessions_.restore(id, std::move(resumed));
}

HttpReply HttpFront::end_session(const HttpRequest& request) const {
  const std::optional<std::string> session_id = request.header(kSessionHeader);
  if (!session_id) return transport_refusal(400, "Bad Request: no Mcp-Session-Id");
  // remove() reports false for an id the table does not hold, which answers 404.
  if (!sessions_.remove(*session_id)) {
    return transport_refusal(404, "Session not found: " + text::quoted(*session_id));
  }
  return empty_reply(200);
}

}  // namespace dravik::mcp
