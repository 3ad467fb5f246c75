#include "dravik/server/agent_tools.h"

#include <set>
#include <span>
#include <string>

namespace dravik::server {
namespace {

ToolParam required(std::string name, std::string description) {
  return ToolParam{.name = std::move(name),
                   .type = ParamType::str,
                   .default_value = std::nullopt,
                   .description = std::move(description)};
}

ToolParam optional(std::string name, ParamType type, Json default_value, std::string description) {
  return ToolParam{.name = std::move(name),
                   .type = type,
                   .default_value = std::move(default_value),
                   .description = std::move(description)};
}

// An integer from 1 to `maximum` (larger values are cut to it).
ToolParam count(std::string name, std::int64_t default_value, std::int64_t maximum,
                std::string description) {
  ToolParam param =
      optional(std::move(name), ParamType::integer, default_value, std::move(description));
  param.minimum = 1;
  param.maximum = maximum;
  return param;
}

ToolParam direction(std::span<const std::string_view> choices, std::string description) {
  ToolParam param = optional("direction", ParamType::str, "both", std::move(description));
  param.choices.assign(choices.begin(), choices.end());
  return param;
}

std::vector<AgentTool> make_agent_tools() {
  const ToolParam repo = required("repo", "The repository's slug, as getIndexStatus names it.");
  const ToolParam symbol =
      required("symbol",
               "The symbol's name as declared or qualified: \"login\", \"UserService.login\", "
               "\"UserService::login\", \"pkg/UserService.login\"; generic arguments may be "
               "left out (\"Map.get\" for \"Map<K, V>::get\"), accessors and constructors go "
               "by their plain names. A full SCIP symbol string also works.");
  // The symbol, or a place in a file that uses or declares it.
  ToolParam symbol_or_place = symbol;
  symbol_or_place.type = ParamType::optional_str;
  symbol_or_place.default_value = nullptr;
  symbol_or_place.description += " Omit it to give a position (path and line) instead.";
  const std::vector<ToolParam> position = {
      optional("path", ParamType::optional_str, nullptr,
               "Instead of symbol: the file of a place that uses or declares the symbol, "
               "relative to the repository root (as searchCode answers it)."),
      optional("line", ParamType::optional_integer, nullptr,
               "With path: the line of that place, counted from 1 as in every location the tools "
               "answer."),
      optional("character", ParamType::optional_integer, nullptr,
               "With path and line: the column of the name, counted from 0 as the tools answer "
               "it; without it, the line's definition (or its first name) is taken.")};
  const ToolParam hierarchy_depth =
      count("depth", 1, MAX_HIERARCHY_DEPTH, "How many levels to follow from the symbol.");
  return {
      {{.name = "documentSymbols",
        .title = "Document symbols",
        .function = "document_symbols",
        .doc = "List the declarations of one file of an indexed repository.\n\n"
               "Use it to see what a file defines, with kinds and extents, before reading it. "
               "Where the SCIP indexer covered the file the answer holds its definitions (source "
               "\"scip\"), otherwise the declarations of the syntax baseline (source \"syntax\"); "
               "lines are 1-based, characters 0-based.",
        .params = {repo, required("path",
                                  "The file, relative to the repository root (or an absolute "
                                  "path inside it).")}},
       document_symbols},
      {{.name = "goToDefinition",
        .title = "Go to definition",
        .function = "go_to_definition",
        .doc = "Find where a symbol is defined.\n\n"
               "Use it to jump from a name, or from a place that uses it (path and line, as "
               "searchCode answers), to its declaration. A name that several symbols bear answers "
               "the best one's definitions (the repository's own code before tests and "
               "dependencies, top-level before nested, the most used first) and lists the others "
               "in \"otherMatches\" with their qualified names and places, out of \"total\": "
               "qualify the name to pick one. Declarations SCIP lacks come from the syntax "
               "baseline (source \"syntax\").",
        .params = {repo, symbol_or_place, position[0], position[1], position[2]}},
       go_to_definition},
      {{.name = "findReferences",
        .title = "Find references",
        .function = "find_references",
        .doc = "List every place that uses a symbol, its definitions flagged.\n\n"
               "Use it before changing a symbol, to see everything that depends on it; name the "
               "symbol, or give a place that uses it (path and line). Needs SCIP data; places "
               "come in path and position order, and \"truncated\" says when more exist than "
               "`limit`. A name several symbols bear answers for the best one and lists the "
               "others in \"otherMatches\".",
        .params = {repo, symbol_or_place, position[0], position[1], position[2],
                   count("limit", 100, MAX_REFERENCES, "The most places to list.")}},
       find_references},
      {{.name = "callHierarchy",
        .title = "Call hierarchy",
        .function = "call_hierarchy",
        .doc = "Show who calls a function and what it calls.\n\n"
               "Use it to follow control flow across files; a reference inside another definition "
               "counts as a call from it. Needs SCIP data; \"truncated\" says when the answer was "
               "cut.",
        .params = {repo, symbol,
                   direction(CALL_DIRECTIONS,
                             "\"incoming\" for the callers, \"outgoing\" for the callees, or "
                             "\"both\"."),
                   hierarchy_depth}},
       call_hierarchy},
      {{.name = "typeHierarchy",
        .title = "Type hierarchy",
        .function = "type_hierarchy",
        .doc = "Show the supertypes and subtypes of a class, interface or method.\n\n"
               "Use it to find the implementations of an interface or what a class derives from, "
               "as the SCIP indexer recorded them.",
        .params = {repo, symbol,
                   direction(TYPE_DIRECTIONS, "\"supertypes\", \"subtypes\" or \"both\"."),
                   hierarchy_depth}},
       type_hierarchy},
      {{.name = "getIndexStatus",
        .title = "Index status",
        .function = "get_index_status",
        .doc = "Tell whether a repository is indexed, how fresh its snapshot is and what it "
               "offers.\n\n"
               "Use it first, to learn whether the other tools can answer for a repository and "
               "whether it has SCIP data; it includes a background index run in flight.",
        .params = {optional("repo", ParamType::optional_str, nullptr, "The repository's slug."),
                   optional("repo_path", ParamType::optional_str, nullptr,
                            "The repository's working tree, instead of its slug.")}},
       get_index_status_tool},
      {{.name = "searchCode",
        .title = "Search code",
        .function = "search_code",
        .doc = "Search the text of indexed repositories.\n\n"
               "Use it to find exact words, identifiers or patterns in the code, in one repository "
               "or in all of them.",
        .params = {required("query",
                            "Words or a regular expression in the text search's query language; "
                            "file: and lang: narrow it."),
                   optional("repo", ParamType::optional_str, nullptr,
                            "The slug of the one repository to search; omit it to search all."),
                   count("limit", 50, MAX_CODE_HITS, "The most matching lines to return.")}},
       search_code},
      {{.name = "semanticSearch",
        .title = "Semantic search",
        .function = "semantic_search_tool",
        .doc = "Search one repository by meaning: a plain-language question finds the code it "
               "describes.\n\n"
               "Use it when you do not know the names to look for. Needs the semantic component "
               "and a semantic index of the repository (`dravik index --semantic`).",
        .params = {required("query", "A question or description in plain language."), repo,
                   count("limit", 10, MAX_SEMANTIC_HITS, "The most hits to return.")}},
       semantic_search_tool,
       /*semantic=*/true},
      {{.name = "blastRadius",
        .title = "Blast radius",
        .function = "blast_radius_tool",
        .doc = "List the repositories and packages that depend on a symbol's or a package's "
               "package, with the files that use it.\n\n"
               "Use it to judge what a change could break beyond its own repository; dependants "
               "are followed through the package graph, and \"truncated\" says when the answer "
               "was cut.",
        .params = {required("symbol_or_package",
                            "A package name (\"lib\" or \"npm lib\"), a full SCIP symbol string, "
                            "or a symbol of `repo`."),
                   optional("repo", ParamType::optional_str, nullptr,
                            "The repository whose symbol `symbol_or_package` names."),
                   count("depth", 3, MAX_BLAST_DEPTH, "How many steps of dependants to follow.")}},
       blast_radius_tool},
      {{.name = "indexRepo",
        .title = "Index repository",
        .function = "index_repo_tool",
        .doc = "Start indexing a repository in the background.\n\n"
               "Use it when getIndexStatus says a repository is not indexed or is stale; it "
               "answers at once, and getIndexStatus follows the run.",
        .params = {required("repo_path", "The repository's working tree (a git checkout)."),
                   optional("semantic", ParamType::boolean, false,
                            "Also build the semantic index."),
                   optional("scip", ParamType::optional_boolean, nullptr,
                            "true runs the SCIP stage, false skips it; omit it to keep the "
                            "repository's choice.")},
        .read_only = false},
       index_repo_tool},
  };
}

// Failures that come from what the caller asked, not from the data.
bool is_input_error(const Error& e) {
  static const std::set<std::string_view> kinds = {"ToolInputError", "SemanticExtraMissingError",
                                                   "NoSemanticIndexError"};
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

ToolOutcome call_agent_tool(ToolServer& tools, const AgentTool& tool,
                            const ToolArguments& arguments) {
  try {
    return {tool.run(tools, arguments)};
  } catch (const Error& e) {
    if (!is_input_error(e)) throw;
    return {{{"error", e.what()}}, true};
  }
}

Json run_agent_tool(ToolServer& tools, const AgentTool& tool, const ToolArguments& arguments) {
  return call_agent_tool(tools, tool, arguments).value;
}

}  // namespace dravik::server
