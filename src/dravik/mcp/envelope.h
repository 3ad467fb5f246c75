// The per-request envelope of the stateless revisions: a request's
// params._meta names the protocol revision it is written in and the
// client's capabilities (and, optionally, the client itself), as no
// handshake has told them before. A result of such a request says that it
// is complete and names the server. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/mcp/jsonrpc.h"

namespace dravik::mcp {

inline constexpr std::string_view PROTOCOL_VERSION_META = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view CLIENT_CAPABILITIES_META =
    "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view CLIENT_INFO_META = "io.modelcontextprotocol/clientInfo";
inline constexpr std::string_view SERVER_INFO_META = "io.modelcontextprotocol/serverInfo";

// Whether `message` is written in a stateless revision: its params._meta
// holds a protocol version of that era (or one that is no string, which
// envelope_version() refuses). Any other message belongs to a handshake
// session; an envelope naming a handshake revision is not looked at.
bool is_stateless(const Message& message);

// The revision the envelope of `message` names. Throws RpcError
// INVALID_PARAMS (with the message's id) when params._meta lacks the
// version or the client's capabilities, or holds one of them (or the
// client's description) as a value of the wrong type.
std::string envelope_version(const Message& message);

// Throws RpcError UNSUPPORTED_PROTOCOL_VERSION (with `id`, and as data the
// revisions this server speaks and the one requested) unless `version` is
// a stateless revision this server speaks.
void check_stateless_version(std::string_view version, const Json& id);

// `result` as a stateless revision answers it: "resultType" "complete" and
// the server's name and version in _meta. A `cacheable` result (a list or
// the server's description) also says how long a client may keep it: not
// past this answer ("ttlMs" 0), and it is the same for every client
// ("cacheScope" "public").
Json stateless_result(Json result, bool cacheable = false);

}  // namespace dravik::mcp
