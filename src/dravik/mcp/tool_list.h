// The answer of tools/list, built from the agent tools' descriptors (the
// same ones the dashboard's catalog lists) on the first call and kept, as
// the tool table is fixed. Thread-safe.
#pragma once

#include <string_view>

#include "dravik/base/json.h"

namespace dravik::mcp {

// {"tools": [...]}: the ten agent tools in catalog order, each with its
// name, title, description (the whole documentation), inputSchema (one
// property per parameter with its type, meaning, accepted values, bounds
// (a text's length included) and default; a null default is left out, as
// omitting the argument gives it; the required parameters, those a
// parameter needs ("dependentRequired") and no others
// ("additionalProperties": false)), outputSchema (tool_output_schema.h)
// and annotations (readOnlyHint, with destructiveHint false for the one
// tool that is not read-only; the tools act on local data only, so
// openWorldHint is false).
const Json& tool_list_result();

// tool_list_result() as a session agreed at `version` knows tools: without
// the fields of later revisions (a title and an outputSchema before
// STRUCTURED_OUTPUT_VERSION, annotations before TOOL_ANNOTATIONS_VERSION).
Json tool_list_in_revision(std::string_view version);

}  // namespace dravik::mcp
