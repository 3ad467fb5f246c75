// The ten agent tools: what coding agents (and the dashboard's tool page)
// can ask of the indexed repositories. Each tool is a descriptor (protocol
// name, implementing function, documentation, parameters) and a function
// over bound arguments; the table is fixed and its order is the catalog's.
//
// Tools answer bad input (an unknown repository, a file outside it, an
// unknown symbol, a value out of range, a missing semantic component or
// index) with an error value {"error": message}; failures of
// the data itself (an undecodable snapshot, an unreachable search server)
// are thrown.
//
// Thread-safety: the table is immutable; tools may run on any number of
// threads at once, except the semantic one, which callers run on the
// semantic worker only (through a SemanticGate, see semantic_gate.h).
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/search/zoekt_search.h"
#include "dravik/server/tool_arguments.h"
#include "dravik/server/tool_descriptor.h"

namespace dravik::server {

class ToolServer;

// The largest pages the tools give; a larger "limit" is refused. Every page
// is also cut to the character budget of answer_page.h, and says so.
inline constexpr std::int64_t MAX_OUTLINE_ENTRIES = 2000;
inline constexpr std::int64_t MAX_DEFINITIONS = 1000;
inline constexpr std::int64_t MAX_REFERENCES = 1000;
inline constexpr std::int64_t MAX_HIERARCHY_DEPTH = 5;
// The most nodes of one hierarchy answer, all levels together.
inline constexpr std::size_t MAX_HIERARCHY_NODES = 200;
inline constexpr std::int64_t MAX_BLAST_DEPTH = 10;
// The most dependant packages one blast radius follows.
inline constexpr std::size_t MAX_BLAST_PACKAGES = 5000;
inline constexpr std::int64_t MAX_BLAST_PAGE = 200;
// The most files listed per repository of a blast radius.
inline constexpr std::size_t MAX_BLAST_FILES = 50;
inline constexpr std::int64_t MAX_CODE_HITS = search::MAX_MATCH_DISPLAY;
inline constexpr std::int64_t MAX_SEMANTIC_HITS = 50;
inline constexpr std::int64_t MAX_STATUS_ROWS = 1000;

// The directions the hierarchy tools follow.
inline constexpr std::array<std::string_view, 3> CALL_DIRECTIONS = {"incoming", "outgoing", "both"};
inline constexpr std::array<std::string_view, 3> TYPE_DIRECTIONS = {"supertypes", "subtypes",
                                                                    "both"};

using ToolFunction = std::function<Json(ToolServer&, const ToolArguments&)>;

struct AgentTool {
  ToolDescriptor descriptor;
  ToolFunction run;
  // True for the tool that reaches the embedding model (semanticSearch):
  // it runs on the semantic worker only.
  bool semantic = false;
};

// The ten tools in catalog order, from documentSymbols to indexRepo.
const std::vector<AgentTool>& agent_tools();
// The tool whose protocol name is exactly `name`, or nullptr.
const AgentTool* find_agent_tool(std::string_view name);

// What one call of a tool answered: its value, and whether that value is
// the error value of bad input.
struct ToolOutcome {
  Json value;
  bool is_error = false;
};

// Runs `tool` on the calling thread; bad input becomes an error value; other
// failures propagate.
// REQUIRES: for a semantic tool, the caller is the semantic worker.
ToolOutcome call_agent_tool(ToolServer& tools, const AgentTool& tool,
                            const ToolArguments& arguments);
// call_agent_tool(...).value.
Json run_agent_tool(ToolServer& tools, const AgentTool& tool, const ToolArguments& arguments);

// The tool functions, one per file.
Json document_symbols(ToolServer& tools, const ToolArguments& args);
Json go_to_definition(ToolServer& tools, const ToolArguments& args);
Json find_references(ToolServer& tools, const ToolArguments& args);
Json call_hierarchy(ToolServer& tools, const ToolArguments& args);
Json type_hierarchy(ToolServer& tools, const ToolArguments& args);
Json get_index_status_tool(ToolServer& tools, const ToolArguments& args);
Json search_code(ToolServer& tools, const ToolArguments& args);
Json semantic_search_tool(ToolServer& tools, const ToolArguments& args);
Json blast_radius_tool(ToolServer& tools, const ToolArguments& args);
Json index_repo_tool(ToolServer& tools, const ToolArguments& args);

}  // namespace dravik::server
