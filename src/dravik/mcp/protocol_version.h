// The revisions of the agent protocol this server speaks, and how the
// version of a session is agreed. Pure functions; thread-safe.
#pragma once

#include <array>
#include <string_view>

namespace dravik::mcp {

// Newest first. Older revisions allowed batches, which this server refuses.
inline constexpr std::array<std::string_view, 2> SUPPORTED_PROTOCOL_VERSIONS = {"2025-11-25",
                                                                                "2025-06-18"};
inline constexpr std::string_view LATEST_PROTOCOL_VERSION = SUPPORTED_PROTOCOL_VERSIONS[0];

bool is_supported_version(std::string_view version);

// The version a session speaks when the client asks for `requested`: that
// one when it is supported, else the latest (the client then decides
// whether it can go on).
std::string_view negotiate_version(std::string_view requested);

}  // namespace dravik::mcp
