// tools/call: one agent tool run as the protocol asks, with the same
// argument binding and the same calls as the dashboard's invoke route
// (semanticSearch on the semantic worker behind the process's gate).
//
// The answer is a CallToolResult: "content" holds one text item with the
// tool's answer as JSON, and "structuredContent" the answer itself. What
// the caller can correct answers "isError": true with the message as text,
// so an agent can retry: an argument that does not fit its parameter (the
// message names it), a tool's own error value (bad input: an unknown
// repository or symbol, a value out of range; an ambiguous symbol adds its
// candidates), a timed-out semantic search, and a failure of the
// tool itself (also written on standard error).
//
// Thread-safety: calls may run on any number of threads at once.
#pragma once

#include <memory>
#include <stop_token>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"

namespace dravik::mcp {

// Runs the tool named in `params` ({"name", "arguments"}) and returns its
// CallToolResult. Throws RpcError INVALID_PARAMS (with a null id; the caller
// sets it) for params without a string "name", for a name that is no tool,
// and for "arguments" that are not an object; server::SemanticCancelledError
// when `cancel` is requested while a semantic search is awaited (that
// search goes on until it ends).
Json call_tool(const std::shared_ptr<server::ToolServer>& tools, server::SemanticGate& gate,
               const Json& params, std::stop_token cancel = {});

// A CallToolResult as a session agreed at `version` takes it: before
// STRUCTURED_OUTPUT_VERSION, its content blocks alone.
Json call_result_in_revision(Json result, std::string_view version);

}  // namespace dravik::mcp
