/*
 * Looks up a header by name, ignoring case, in the request's header list.
 */
#include "dravik/mcp/http_request.h"

#include "dravik/base/text.h"

namespace dravik::mcp {

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  const std::string wanted = text::ascii_lower(name);
  for (const auto& [field, value] : headers) {
    // The first match wins; later headers of the same name are ignored.
    if (text::ascii_lower(field) == wanted) return value;
  }
  return std::nullopt;
}

}  // namespace dravik::mcp
