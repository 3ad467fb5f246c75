// The answer of tools/list, built from the agent tools' descriptors (the
// same ones the dashboard's catalog lists). Pure functions; thread-safe.
#pragma once

#include "dravik/base/json.h"
#include "dravik/server/tool_descriptor.h"

namespace dravik::mcp {

// The JSON Schema object of a tool's arguments: one property per
// parameter with its type, meaning, accepted values, bounds and default
// (a null default is left out: omitting the argument gives it), and the
// required parameters.
Json input_schema(const server::ToolDescriptor& tool);

// One tool as tools/list describes it: name, title, description (the whole
// documentation), inputSchema and annotations (readOnlyHint, with
// destructiveHint false for the one tool that is not read-only; the tools
// act on local data only, so openWorldHint is false).
Json tool_entry(const server::ToolDescriptor& tool);

// {"tools": [...]}: the ten agent tools in catalog order.
Json tool_list_result();

}  // namespace dravik::mcp
