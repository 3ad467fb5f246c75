/*
 * Checks that the routing headers of a stateless HTTP request agree with its JSON-RPC body,
 * decoding the base64 form only for the header marked as encoded. The first disagreement throws
 * HEADER_MISMATCH with the body's id.
 */
#include "dravik/mcp/stateless_headers.h"

#include <optional>
#include <string>

#include "dravik/base/base64.h"
#include "dravik/base/text.h"

namespace dravik::mcp {
namespace {

constexpr std::string_view kBase64Prefix = "=?base64?";
constexpr std::string_view kBase64Suffix = "?=";

// A header's value as text: decoded when it is in base64; nullopt when its
// base64 is broken.
std::optional<std::string> header_text(std::string_view value) {
  // The size test keeps prefix and suffix from sharing characters: "=?base64?=" is 10 characters,
  // fewer than 9 + 2, so it is taken literally.
  if (value.size() < kBase64Prefix.size() + kBase64Suffix.size() ||
      !value.starts_with(kBase64Prefix) || !value.ends_with(kBase64Suffix)) {
    return std::string(value);
  }
  value.remove_prefix(kBase64Prefix.size());
  value.remove_suffix(kBase64Suffix.size());
  // A broken encoding yields nullopt, which never equals the body value.
  return base64_decode(value);
}

}  // namespace

void check_stateless_headers(const HttpRequest& request, const Message& message,
                             std::string_view version) {
  auto expect = [&](std::string_view header, std::string_view body_value, bool encoded) {
    const std::optional<std::string> sent = request.header(header);
    std::optional<std::string> value = sent;
    // Only Mcp-Name is decoded; the revision and method headers are compared as sent.
    if (sent && encoded) value = header_text(*sent);
    if (value == body_value) return;
    throw RpcError(HEADER_MISMATCH,
                   "Bad Request: the " + std::string(header) + " header " +
                       (sent ? "says " + text::quoted(*sent) : std::string("is missing")) +
                       " but the body says " + text::quoted(body_value),
                   message.id);
  };
  expect("MCP-Protocol-Version", version, false);
  expect("Mcp-Method", message.method, false);
  if (message.method == "tools/call") {
    // Without a string name in params, Mcp-Name is not checked at all.
    if (const auto name = message.params.find("name");
        name != message.params.end() && name->is_string()) {
      expect("Mcp-Name", name->get_ref<const std::string&>(), true);
    }
  }
}

}  // namespace dravik::mcp
