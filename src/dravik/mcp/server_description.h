// What the server tells a client about itself: its name and version, what
// it offers, and how an agent should start. initialize answers it to a
// handshake client, server/discover to a stateless one. Thread-safe.
#pragma once

#include <string_view>

#include "dravik/base/json.h"

namespace dravik::mcp {

inline constexpr std::string_view SERVER_NAME = "dravik";

// How an agent starts with the tools, for the client to hand to its model.
extern const std::string_view SERVER_INSTRUCTIONS;

// {"name": SERVER_NAME, "version": build_version()}.
Json server_info();

// The result of initialize for a session agreed at `version`.
Json initialize_result(std::string_view version);

// The result of server/discover: every revision this server speaks, its
// capabilities and the instructions (without the stateless result's
// stamps, envelope.h).
Json discover_result();

}  // namespace dravik::mcp
