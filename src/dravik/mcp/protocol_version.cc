#include "dravik/mcp/protocol_version.h"

#include <algorithm>

namespace dravik::mcp {

bool is_supported_version(std::string_view version) {
  return std::find(SUPPORTED_PROTOCOL_VERSIONS.begin(), SUPPORTED_PROTOCOL_VERSIONS.end(),
                   version) != SUPPORTED_PROTOCOL_VERSIONS.end();
}

std::string_view negotiate_version(std::string_view requested) {
  return is_supported_version(requested) ? requested : LATEST_PROTOCOL_VERSION;
}

}  // namespace dravik::mcp
