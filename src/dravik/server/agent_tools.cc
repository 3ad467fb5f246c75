#include "dravik/server/agent_tools.h"

#include <set>
#include <string>

#include "dravik/symbols/resolve.h"

namespace dravik::server {
namespace {

ToolParam required(std::string name, ParamType type = ParamType::str) {
  return ToolParam{std::move(name), type, std::nullopt};
}

ToolParam optional(std::string name, ParamType type, Json default_value) {
  return ToolParam{std::move(name), type, std::move(default_value)};
}

std::vector<AgentTool> make_agent_tools() {
  const ToolParam repo = required("repo");
  const ToolParam symbol = required("symbol");
  const ToolParam direction = optional("direction", ParamType::str, "both");
  const ToolParam depth = optional("depth", ParamType::integer, 1);
  return {
      {{"documentSymbols",
        "document_symbols",
        "List the declarations of one file of an indexed repository.\n\n"
        "`path` is relative to the repository root (or absolute inside it). Where the SCIP "
        "indexer covered the file the answer holds its definitions with their extents "
        "(source \"scip\"), otherwise the declarations of the syntax baseline (source "
        "\"syntax\"). Lines are 1-based, characters 0-based.",
        {repo, required("path")}},
       document_symbols},
      {{"goToDefinition",
        "go_to_definition",
        "Find where a symbol is defined.\n\n"
        "`symbol` is a short name (\"login\"), a dotted suffix (\"UserService.login\") or a full "
        "SCIP symbol string. An ambiguous name answers an error with candidates to retry with; "
        "names that SCIP does not know are looked up in the syntax baseline.",
        {repo, symbol}},
       go_to_definition},
      {{"findReferences",
        "find_references",
        "List every place that uses a symbol, its definitions flagged.\n\n"
        "Needs SCIP data. At most `limit` places (at most 1000) in path and position order; "
        "\"truncated\" says when more exist.",
        {repo, symbol, optional("limit", ParamType::integer, 100)}},
       find_references},
      {{"callHierarchy",
        "call_hierarchy",
        "Show who calls a function and what it calls.\n\n"
        "`direction` is \"incoming\", \"outgoing\" or \"both\". A reference inside another "
        "definition counts as a call from it; `depth` (1 to 5) follows callers of callers. "
        "Needs SCIP data; \"truncated\" says when the answer was cut.",
        {repo, symbol, direction, depth}},
       call_hierarchy},
      {{"typeHierarchy",
        "type_hierarchy",
        "Show the supertypes and subtypes of a class, interface or method.\n\n"
        "From the implementation relationships the SCIP indexer recorded. `direction` is "
        "\"supertypes\", \"subtypes\" or \"both\"; `depth` (1 to 5) follows them further.",
        {repo, symbol, direction, depth}},
       type_hierarchy},
      {{"getIndexStatus",
        "get_index_status",
        "Tell whether a repository is indexed, how fresh its snapshot is and what it offers.\n\n"
        "Name the repository by `repo` (its slug) or by `repo_path` (its working tree). The "
        "answer includes a background index run in flight.",
        {optional("repo", ParamType::optional_str, nullptr),
         optional("repo_path", ParamType::optional_str, nullptr)}},
       get_index_status_tool},
      {{"searchCode",
        "search_code",
        "Search the text of indexed repositories.\n\n"
        "`query` uses the text search's query language; `repo` limits the search to that one "
        "repository. At most `limit` matching lines (at most 200).",
        {required("query"), optional("repo", ParamType::optional_str, nullptr),
         optional("limit", ParamType::integer, 50)}},
       search_code},
      {{"semanticSearch",
        "semantic_search_tool",
        "Search one repository by meaning: a plain-language question finds the code it "
        "describes.\n\n"
        "Needs the semantic component and a semantic index of the repository; at most `limit` "
        "hits (at most 50).",
        {required("query"), repo, optional("limit", ParamType::integer, 10)}},
       semantic_search_tool,
       /*semantic=*/true},
      {{"blastRadius",
        "blast_radius_tool",
        "List the repositories and packages that depend on a symbol's or a package's package, "
        "with the files that use it.\n\n"
        "`symbol_or_package` is a package name (\"lib\" or \"npm lib\"), a full SCIP symbol "
        "string, or a symbol of `repo`. Dependants are followed through the package graph up "
        "to `depth` (1 to 10) steps; \"truncated\" says when the answer was cut.",
        {required("symbol_or_package"), optional("repo", ParamType::optional_str, nullptr),
         optional("depth", ParamType::integer, 3)}},
       blast_radius_tool},
      {{"indexRepo",
        "index_repo_tool",
        "Start indexing a repository in the background.\n\n"
        "`repo_path` is the working tree. `semantic` adds the semantic index; `scip` turns the "
        "SCIP stage on or off (null keeps the repository's choice). Answers at once; "
        "getIndexStatus follows the run.",
        {required("repo_path"), optional("semantic", ParamType::boolean, false),
         optional("scip", ParamType::optional_boolean, nullptr)}},
       index_repo_tool},
  };
}

// Failures that come from what the caller asked, not from the data.
bool is_input_error(const Error& e) {
  static const std::set<std::string_view> kinds = {
      "ToolInputError", "SymbolNotFoundError", "SemanticExtraMissingError", "NoSemanticIndexError"};
  return kinds.contains(e.kind());
}

}  // namespace

const std::vector<AgentTool>& agent_tools() {
  static const std::vector<AgentTool> tools = make_agent_tools();
  return tools;
}

const AgentTool* find_agent_tool(std::string_view name) {
  for (const AgentTool& tool : agent_tools()) {
    if (tool.descriptor.name == name) return &tool;
  }
  return nullptr;
}

Json run_agent_tool(ToolServer& tools, const AgentTool& tool, const ToolArguments& arguments) {
  try {
    return tool.run(tools, arguments);
  } catch (const symbols::AmbiguousSymbolError& e) {
    Json candidates = Json::array();
    for (const symbols::Candidate& candidate : e.candidates()) {
      candidates.push_back({{"symbol", candidate.symbol},
                            {"dottedPath", candidate.dotted_path},
                            {"kind", symbols::to_string(candidate.kind)}});
    }
    return {{"error", e.what()}, {"candidates", std::move(candidates)}, {"total", e.total()}};
  } catch (const Error& e) {
    if (!is_input_error(e)) throw;
    return {{"error", e.what()}};
  }
}

}  // namespace dravik::server
