/*
 * Reads and answers the envelope of stateless requests. meta_of finds params._meta, and
 * is_stateless uses it to send a message down the stateless path. envelope_version checks the
 * envelope's keys and returns the revision it names, check_stateless_version refuses a revision
 * the server does not speak, and stateless_result stamps the answer. Every refusal throws RpcError
 * carrying the message's id, so the caller can answer with that id.
 */
#include "dravik/mcp/envelope.h"

#include "dravik/mcp/protocol_version.h"
#include "dravik/mcp/server_description.h"

namespace dravik::mcp {
namespace {

// params._meta of `message`, or nullptr.
const Json* meta_of(const Message& message) {
  // A params that is not an object (null when absent) has no _meta, and a _meta that is not an
  // object counts as absent too.
  if (!message.params.is_object()) return nullptr;
  const auto meta = message.params.find("_meta");
  return meta != message.params.end() && meta->is_object() ? &*meta : nullptr;
}

[[noreturn]] void refuse(const Message& message, const std::string& why) {
  throw RpcError(INVALID_PARAMS, "Invalid params: " + why, message.id);
}

std::string meta_key(std::string_view key) { return "_meta[\"" + std::string(key) + "\"]"; }

}  // namespace

bool is_stateless(const Message& message) {
  const Json* meta = meta_of(message);
  if (meta == nullptr) return false;
  const auto version = meta->find(PROTOCOL_VERSION_META);
  if (version == meta->end()) return false;
  // A version that is no string counts as stateless, so envelope_version refuses it with
  // INVALID_PARAMS instead of the handshake path taking it. "2025-06-18" sorts before "2026-07-28"
  // and gives false; "2026-07-28" gives true.
  return !version->is_string() || names_stateless_era(version->get_ref<const std::string&>());
}

std::string envelope_version(const Message& message) {
  const Json* meta = meta_of(message);
  if (meta == nullptr) refuse(message, "params._meta must name the request's protocol version");
  const auto version = meta->find(PROTOCOL_VERSION_META);
  if (version == meta->end() || !version->is_string()) {
    refuse(message, meta_key(PROTOCOL_VERSION_META) + " must be the protocol version");
  }
  const auto capabilities = meta->find(CLIENT_CAPABILITIES_META);
  if (capabilities == meta->end() || !capabilities->is_object()) {
    refuse(message, meta_key(CLIENT_CAPABILITIES_META) + " must be the client's capabilities");
  }
  // The client's description is optional; only a present value that is not an object is refused.
  if (const auto client = meta->find(CLIENT_INFO_META);
      client != meta->end() && !client->is_object()) {
    refuse(message, meta_key(CLIENT_INFO_META) + " must describe the client as an object");
  }
  // The checks run in order (version, capabilities, client), so the first one that fails names the
  // error.
  return version->get<std::string>();
}

void check_stateless_version(std::string_view version, const Json& id) {
  if (is_stateless_version(version)) return;
  Json supported = Json::array();
  // The data lists every revision the server speaks, handshake ones included, not only the
  // stateless ones.
  for (std::string_view known : SUPPORTED_PROTOCOL_VERSIONS) supported.push_back(known);
  throw RpcError(UNSUPPORTED_PROTOCOL_VERSION,
                 "Unsupported protocol version: " + std::string(version), id,
                 {{"supported", std::move(supported)}, {"requested", version}});
}

Json stateless_result(Json result, bool cacheable) {
  if (cacheable) {
    result["ttlMs"] = 0;
    result["cacheScope"] = "public";
  }
  result["resultType"] = "complete";
  // The server's info goes under _meta; other keys already in the result's _meta stay.
  result["_meta"][SERVER_INFO_META] = server_info();
  return result;
}

}  // namespace dravik::mcp
