// The headers of a stateless request over HTTP: the request repeats its
// protocol revision (MCP-Protocol-Version), its method (Mcp-Method) and,
// for tools/call, the tool's name (Mcp-Name) in headers, so that what sits
// between client and server can route it without reading the body. A value
// that is no plain visible ASCII comes as "=?base64?<UTF-8 in base64>?=".
// Pure functions; thread-safe.
#pragma once

#include <string_view>

#include "dravik/mcp/http_request.h"
#include "dravik/mcp/jsonrpc.h"

namespace dravik::mcp {

// Throws RpcError HEADER_MISMATCH (with the message's id) when one of these
// headers is missing or disagrees with `message`, whose envelope names
// `version`.
void check_stateless_headers(const HttpRequest& request, const Message& message,
                             std::string_view version);

}  // namespace dravik::mcp
