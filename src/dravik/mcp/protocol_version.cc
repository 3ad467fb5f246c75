/*
 * Tests membership in the revision tables and picks the version a session speaks.
 */
#include "dravik/mcp/protocol_version.h"

#include <algorithm>

namespace dravik::mcp {

bool is_handshake_version(std::string_view version) {
  return std::find(HANDSHAKE_VERSIONS.begin(), HANDSHAKE_VERSIONS.end(), version) !=
         HANDSHAKE_VERSIONS.end();
}

bool is_stateless_version(std::string_view version) {
  return std::find(STATELESS_VERSIONS.begin(), STATELESS_VERSIONS.end(), version) !=
         STATELESS_VERSIONS.end();
}

// Compares as text; "2026-08-01" gives true and "2025-11-25" false.
bool names_stateless_era(std::string_view version) { return version >= STATELESS_VERSIONS[0]; }

std::string_view negotiate_version(std::string_view requested) {
  // "2099-01-01" is no handshake revision and gives LATEST_HANDSHAKE_VERSION ("2025-11-25").
  return is_handshake_version(requested) ? requested : LATEST_HANDSHAKE_VERSION;
}

}  // namespace dravik::mcp
