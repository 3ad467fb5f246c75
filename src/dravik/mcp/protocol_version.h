// The revisions of the agent protocol this server speaks, and how a
// message's revision is told. Pure functions; thread-safe.
//
// Two eras share every transport. Up to 2025-11-25 a client opens a
// session with initialize, and the version agreed there holds for the
// session; what a tool and a tool result hold follows that version (a
// revision before STRUCTURED_OUTPUT_VERSION gets a result's content blocks
// alone). From 2026-07-28 on there is no handshake: each request names
// its revision in params._meta (envelope.h) and nothing is kept between
// requests.
#pragma once

#include <array>
#include <string_view>

namespace dravik::mcp {

// The revisions of the initialize handshake, newest first.
inline constexpr std::array<std::string_view, 4> HANDSHAKE_VERSIONS = {"2025-11-25", "2025-06-18",
                                                                       "2025-03-26", "2024-11-05"};
inline constexpr std::string_view LATEST_HANDSHAKE_VERSION = HANDSHAKE_VERSIONS[0];
// The one handshake revision that takes batches (a JSON array of messages).
inline constexpr std::string_view BATCH_VERSION = "2025-03-26";
// What an HTTP request that names no revision is taken to speak (the
// revision before the MCP-Protocol-Version header).
inline constexpr std::string_view UNNAMED_HTTP_VERSION = "2025-03-26";
// The stateless revisions.
inline constexpr std::array<std::string_view, 1> STATELESS_VERSIONS = {"2026-07-28"};
// Every revision, newest first.
inline constexpr std::array<std::string_view, 5> SUPPORTED_PROTOCOL_VERSIONS = {
    STATELESS_VERSIONS[0], HANDSHAKE_VERSIONS[0], HANDSHAKE_VERSIONS[1], HANDSHAKE_VERSIONS[2],
    HANDSHAKE_VERSIONS[3]};
// The first revision whose tool results carry "structuredContent" and whose
// tools a "title".
inline constexpr std::string_view STRUCTURED_OUTPUT_VERSION = "2025-06-18";
// The first revision whose tools carry "annotations".
inline constexpr std::string_view TOOL_ANNOTATIONS_VERSION = "2025-03-26";

bool is_handshake_version(std::string_view version);
bool is_stateless_version(std::string_view version);

// Whether `version` names a revision of the stateless era: 2026-07-28 or
// later. Revisions are dates and sort as text, so a name that is no date
// but sorts after them counts too (and is refused as unsupported).
bool names_stateless_era(std::string_view version);

// The version a session speaks when the client asks for `requested` in
// initialize: that one when it is a handshake revision, else the latest
// (the client then decides whether it can go on).
std::string_view negotiate_version(std::string_view requested);

}  // namespace dravik::mcp
