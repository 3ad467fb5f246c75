/*
 * Adapts the dashboard's Request and Reply to mcp::HttpFront. Both handle() and busy() run the
 * Host/Origin guard first, so a refused request gets its 403 before the front or its busy answer
 * sees it.
 */
#include "dravik/dashboard/mcp_endpoint.h"

#include <utility>

#include "dravik/dashboard/request_handler.h"

namespace dravik::dashboard {
namespace {

Reply reply_of(mcp::HttpReply reply) {
  return Reply{
      .status = reply.status, .headers = std::move(reply.headers), .body = std::move(reply.body)};
}

mcp::HttpRequest as_http_request(const Request& request) {
  return {.method = request.method, .headers = request.headers, .body = request.body};
}

}  // namespace

McpEndpoint::McpEndpoint(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate,
                         int bound_port)
    : bound_port_(bound_port), front_(std::move(tools), gate) {}

std::optional<Reply> McpEndpoint::refused(const Request& request) const {
  // Guarded as the API is, whatever the method: the protocol asks for the
  // Origin to be checked on every request.
  if (auto refusal = guard_refusal(request.guarded(/*reaches_api=*/true), bound_port_)) {
    return reply_of(mcp::HttpFront::refusal(403, *refusal));
  }
  return std::nullopt;
}

Reply McpEndpoint::handle(const Request& request) const {
  if (auto refusal = refused(request)) return std::move(*refusal);
  // The front receives only method, headers and body; the reply's status, headers and body are
  // moved back unchanged.
  return reply_of(front_.handle(as_http_request(request)));
}

Reply McpEndpoint::busy(const Request& request) const {
  if (auto refusal = refused(request)) return std::move(*refusal);
  return reply_of(mcp::HttpFront::busy(as_http_request(request)));
}

}  // namespace dravik::dashboard
