// The outputSchema of each agent tool: the declared shape of the
// structuredContent its call answers with, as revisions from
// STRUCTURED_OUTPUT_VERSION on list it in tools/list. Pure; thread-safe.
#pragma once

#include <string_view>

#include "dravik/base/json.h"

namespace dravik::mcp {

// A JSON Schema object for the answer of tool `name`: its members that
// every answer holds are required, the others typed where present; members
// not named may be added (a note, a warning), so an answer may grow without
// breaking a client. An error value ({"error": text, ...}, with isError
// true) fits it too, since clients of the 2025 revisions check it as well.
// Places are written alike in every tool: "path" (relative to the
// repository root) and "line" (from 1), with "character" (from 0) where the
// index knows it, each null for a place outside the repository.
// REQUIRES: `name` is an agent tool's.
Json tool_output_schema(std::string_view name);

}  // namespace dravik::mcp
