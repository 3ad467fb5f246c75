/*
 * Builds the catalogue of agent tools and runs calls to them. make_agent_tools assembles each
 * tool's descriptor from shared parameter helpers and pairs it with the function that answers it.
 * agent_tools keeps one static copy that find_agent_tool searches by name. call_agent_tool runs a
 * tool, turns errors caused by the caller's input into error answers, and adds snapshot notes to
 * the answers of tools that read one repository's snapshot.
 */
#include "dravik/server/agent_tools.h"

#include <algorithm>
#include <set>
#include <span>
#include <string>

#include "dravik/server/snapshot_lag.h"

namespace dravik::server {
namespace {

// A string parameter with no default value, unlike those made by optional().
ToolParam required(std::string name, std::string description) {
  return ToolParam{.name = std::move(name),
                   .type = ParamType::str,
                   .default_value = std::nullopt,
                   .description = std::move(description)};
}

// The default is stored as given; callers pass nullptr for a parameter that may be left out, and a
// value such as true or 0 otherwise.
ToolParam optional(std::string name, ParamType type, Json default_value, std::string description) {
  return ToolParam{.name = std::move(name),
                   .type = type,
                   .default_value = std::move(default_value),
                   .description = std::move(description)};
}

// An integer from 1 to `maximum`.
ToolParam count(std::string name, std::int64_t default_value, std::int64_t maximum,
                std::string description) {
  ToolParam param =
      optional(std::move(name), ParamType::integer, default_value, std::move(description));
  // count("limit", 50, MAX_REFERENCES, ...) accepts 1 up to MAX_REFERENCES and defaults to 50; the
  // default is not checked against the maximum here.
  param.minimum = 1;
  param.maximum = maximum;
  return param;
}

ToolParam direction(std::span<const std::string_view> choices, std::string description) {
  // Always named "direction" with default "both", so every choices list passed in must contain
  // "both".
  ToolParam param = optional("direction", ParamType::str, "both", std::move(description));
  param.choices.assign(choices.begin(), choices.end());
  return param;
}

// "offset" and "limit": which page of a list an answer holds.
std::vector<ToolParam> page_params(std::int64_t default_limit, std::int64_t max_limit,
                                   std::string_view items) {
  ToolParam offset = optional(
      "offset", ParamType::integer, 0,
      "How many " + std::string(items) + " to skip: the nextOffset of the previous answer.");
  // offset has a lower bound of 0 but no upper bound; a large offset is left for the tool to
  // answer.
  offset.minimum = 0;
  // limit comes before offset in each descriptor that uses these.
  return {
      count("limit", default_limit, max_limit, "The most " + std::string(items) + " to return."),
      std::move(offset)};
}

// "include_tests" and "path_prefix": which places a list keeps.
std::vector<ToolParam> place_params() {
  // include_tests defaults to true, and path_prefix defaults to null, which keeps places anywhere
  // in the repository.
  return {optional("include_tests", ParamType::boolean, true,
                   "false leaves out places in tests, fixtures, examples and benchmarks (they "
                   "come last otherwise)."),
          optional("path_prefix", ParamType::optional_str, nullptr,
                   "Keep only places under this directory or file, relative to the repository "
                   "root (\"src/core\").")};
}

ToolParam scip_symbols_param() {
  return optional("scip_symbols", ParamType::boolean, false,
                  "true adds each entry's full SCIP symbol string (\"symbol\"), which every tool "
                  "taking a symbol accepts.");
}

std::vector<ToolParam> concat(std::initializer_list<std::vector<ToolParam>> groups) {
  // The groups are flattened in the order given, which is the order the parameters take in the
  // descriptor.
  std::vector<ToolParam> out;
  for (const auto& group : groups) out.insert(out.end(), group.begin(), group.end());
  return out;
}

// How every list answer tells what it holds, for the tool documentation.
constexpr std::string_view kPaging =
    " Lists come a page at a time: \"total\" counts the whole list, \"truncated\" says more "
    "follow, and passing \"nextOffset\" as offset gets the next page.";

std::vector<AgentTool> make_agent_tools() {
  // These shared parameters are copied into each tool's list, so changing one here changes every
  // tool that uses it.
  const ToolParam repo = required("repo", "The repository's slug, as getIndexStatus lists it.");
  const ToolParam symbol =
      required("symbol",
               "The symbol's name as declared or qualified: \"login\", \"UserService.login\", "
               "\"UserService::login\", \"pkg/UserService.login\"; generic arguments may be "
               "left out (\"Map.get\" for \"Map<K, V>::get\"), accessors and constructors go "
               "by their plain names. A full SCIP symbol string also works.");
  // The symbol, or a place in a file that uses or declares it.
  ToolParam symbol_or_place = symbol;
  // symbol_or_place copies symbol but may be null and defaults to null, since a position can
  // replace it; the description is extended rather than rewritten.
  symbol_or_place.type = ParamType::optional_str;
  symbol_or_place.default_value = nullptr;
  symbol_or_place.description +=
      " Omit it to give a position (path and line) instead; with path it means the symbol that "
      "file declares or uses under that name (with line too, the one written on that line).";
  std::vector<ToolParam> position = {
      optional("path", ParamType::optional_str, nullptr,
               "The file of a place that uses or declares the symbol, relative to the repository "
               "root (as searchCode answers it): with line instead of symbol, or with symbol to "
               "look the name up in that file."),
      optional("line", ParamType::optional_integer, nullptr,
               "With path: the line of that place, counted from 1 as in every location the tools "
               "answer."),
      optional("character", ParamType::optional_integer, nullptr,
               "With path and line: the column of the name, counted from 0 as the tools answer "
               "it; without it, the line's definition (or its first name) is taken.")};
  // The indexes follow position's order (0 path, 1 line, 2 character); reordering that list would
  // attach these bounds to the wrong parameter. line must be at least 1 and needs path; character
  // must be at least 0 and needs line.
  position[1].minimum = 1;
  position[1].needs = {"path"};
  position[2].minimum = 0;
  position[2].needs = {"line"};
  // The tools that take a symbol or a place name one of them.
  const auto symbol_or_position = [](ToolDescriptor tool) {
    // The descriptor is taken by value and returned changed: a call must give symbol, or both path
    // and line, and one_of_refusal is the message used when it gives neither.
    tool.one_of = {{"symbol"}, {"path", "line"}};
    tool.one_of_refusal =
        "give symbol (a name such as \"Class.method\"), or path and line (1-based) of a place "
        "that uses or declares it";
    return tool;
  };
  // One depth parameter shared by callHierarchy and typeHierarchy, from 1 up to
  // MAX_HIERARCHY_DEPTH, defaulting to 1.
  const ToolParam hierarchy_depth =
      count("depth", 1, MAX_HIERARCHY_DEPTH, "How many levels to follow from the symbol.");
  // The paging sentence is appended to the doc of every list tool; semanticSearch and indexRepo do
  // not get it.
  const std::string paging(kPaging);
  // Each entry pairs a descriptor with the function that runs it; semanticSearch also sets the
  // semantic flag, and indexRepo is the one entry marked read_only = false.
  return {
      {{.name = "documentSymbols",
        .title = "Document symbols",
        .function = "document_symbols",
        .doc = "Outline one file of an indexed repository: its declarations nested as in the "
               "source.\n\n"
               "Use it to see what a file defines before reading it. Each entry has its name, "
               "kind, first and last line (1-based: \"line\" and \"endLine\", also as the pair "
               "\"lines\") and children; functions nested in functions "
               "are included. \"source\" tells whether the outline comes from the syntax "
               "baseline, SCIP or both." +
               paging + " An entry whose parent is on an earlier page names it in \"parent\".",
        .params = concat({{repo, required("path",
                                          "The file, relative to the repository root (or an "
                                          "absolute path inside it).")},
                          page_params(500, MAX_OUTLINE_ENTRIES, "entries"),
                          {scip_symbols_param()}})},
       document_symbols},
      {symbol_or_position(
           {.name = "goToDefinition",
            .title = "Go to definition",
            .function = "go_to_definition",
            .doc =
                "Find where a symbol is defined, with each definition's signature line.\n\n"
                "Use it to jump from a name, or from a place that uses it (path and line, as "
                "searchCode answers), to its declaration. A name several symbols bear answers the "
                "best one's definitions (the repository's own code before tests and dependencies, "
                "top-level before nested, the most used first) and lists the others in "
                "\"otherMatches\" with their qualified names, places and code lines (one entry per "
                "place "
                "a symbol is defined), out of \"totalMatches\": qualify the name to pick one. "
                "Declarations SCIP lacks come from "
                "the syntax baseline (source \"syntax\"). At a place where the indexer recorded "
                "no symbol, the definitions of the name written there are offered by name alone, "
                "and the answer says so (\"matchedBy\": \"name\"). Each definition has its "
                "path, line "
                "(1-based), character (0-based), \"code\" (its source line) and \"enclosing\" (the "
                "declaration around it)." +
                paging,
            .params = concat({{repo, symbol_or_place},
                              position,
                              page_params(20, MAX_DEFINITIONS, "definitions")})}),
       go_to_definition},
      {symbol_or_position(
           {.name = "findReferences",
            .title = "Find references",
            .function = "find_references",
            .doc =
                "List the places that use a symbol, each with its source line and the "
                "declaration it lies in.\n\n"
                "Use it before changing a symbol, to see everything that depends on it; name the "
                "symbol, or give a place that uses it (path and line). Needs SCIP data. "
                "Definitions come first (\"isDefinition\"), then uses in the code, then uses in "
                "tests, fixtures, examples and benchmarks. A TypeScript method's places include "
                "those of the methods it overrides and of those overriding them. A name several "
                "symbols bear answers for the best one and lists the others in "
                "\"otherMatches\"." +
                paging,
            .params = concat({{repo, symbol_or_place},
                              position,
                              page_params(50, MAX_REFERENCES, "places"),
                              place_params()})}),
       find_references},
      {symbol_or_position(
           {.name = "callHierarchy",
            .title = "Call hierarchy",
            .function = "call_hierarchy",
            .doc =
                "Show who calls a function and what it calls, with the call sites' code.\n\n"
                "Use it to follow control flow across files; in Python, TypeScript and "
                "JavaScript a call site is a call, `new` or decorator in the syntax tree (a type "
                "use, assignment or `except` clause is no call), elsewhere any reference inside "
                "another definition counts as a call from it. A TypeScript override's callers "
                "include those calling what it overrides through the base's type (not through "
                "`super`). Needs SCIP data. Callers in the code "
                "come before those in tests. Each node has its place and signature line and its "
                "call sites with their code, \"siteCount\" counting them; a node with more than "
                "40 sites is listed once per 40, \"siteOffset\" telling where its slice starts. "
                "\"incomingTotal\"/\"outgoingTotal\" count each list in full, and deeper levels "
                "share what is left of the answer's size (a node whose list was cut says "
                "\"incomingTruncated\"). offset and limit page the first level." +
                paging,
            .params = concat(
                {{repo, symbol_or_place,
                  direction(CALL_DIRECTIONS,
                            "\"incoming\" for the callers, \"outgoing\" for the "
                            "callees, or \"both\"."),
                  hierarchy_depth},
                 position,
                 page_params(20, static_cast<std::int64_t>(MAX_HIERARCHY_NODES), "nodes per level"),
                 place_params(),
                 {scip_symbols_param()}})}),
       call_hierarchy},
      {symbol_or_position(
           {.name = "typeHierarchy",
            .title = "Type hierarchy",
            .function = "type_hierarchy",
            .doc =
                "Show the supertypes and subtypes of a class, interface or method.\n\n"
                "Use it to find the implementations of an interface or what a class derives from, "
                "as the SCIP indexer recorded them. Each node has its place and signature line; "
                "subtypes in the code come before those in tests. \"supertypesTotal\"/"
                "\"subtypesTotal\" count each list in full; offset and limit page the first "
                "level." +
                paging,
            .params = concat(
                {{repo, symbol_or_place,
                  direction(TYPE_DIRECTIONS, "\"supertypes\", \"subtypes\" or \"both\"."),
                  hierarchy_depth},
                 position,
                 page_params(20, static_cast<std::int64_t>(MAX_HIERARCHY_NODES), "nodes per level"),
                 place_params(),
                 {scip_symbols_param()}})}),
       type_hierarchy},
      {{.name = "getIndexStatus",
        .title = "Index status",
        .function = "get_index_status",
        .doc =
            "List the indexed repositories, or tell what one repository's index can "
            "answer.\n\n"
            "Use it first: without arguments it lists every repository (slug, path, language, "
            "status, SCIP state, semantic search, freshness); with repo or repo_path it tells "
            "how fresh the snapshot is (its commit against HEAD, and the tracked files that "
            "differ from HEAD, for which searchCode shows the committed text), what each tool "
            "answers from (\"tools\"), what each language of the repository gets "
            "(\"languages\": declarations, text, semantic, and precise navigation from SCIP, "
            "which findReferences, callHierarchy, typeHierarchy and blastRadius need), the files "
            "that did not parse cleanly (\"syntaxGaps\") and whether an index run is in flight." +
            paging,
        .params =
            concat({{optional("repo", ParamType::optional_str, nullptr, "The repository's slug."),
                     optional("repo_path", ParamType::optional_str, nullptr,
                              "The repository's working tree, instead of its slug.")},
                    page_params(50, MAX_STATUS_ROWS, "repositories")})},
       get_index_status_tool},
      {{.name = "searchCode",
        .title = "Search code",
        .function = "search_code",
        .doc = "Search the text of indexed repositories (committed files) for words, "
               "identifiers or patterns.\n\n"
               "Query language: space-separated terms must all match somewhere in the same file "
               "(not on one line), so quote a phrase to find it on one line: \"def "
               "validate_email\". Each term and each phrase is a regular expression (escape ( ) "
               "[ ] . * + ? \\ with a backslash to match them literally, inside quotes as "
               "outside: reactive\\( or \"def request\\(\"; \\\" is a quote character; a term "
               "that is no valid expression is searched for as literal text, and \"resolvedAs\" "
               "says so); "
               "matching ignores case unless a term has an upper-case letter (case:yes forces "
               "it). Fields: sym:Name (a symbol definition), f:path_regex (file path), "
               "lang:python, -term or -f:test to exclude, (a or b) for either. Hits are lines "
               "with path, line number and the enclosing definition's name (\"enclosing\")." +
               paging,
        .params = concat({{required("query", "A query in the language described above."),
                           optional("repo", ParamType::optional_str, nullptr,
                                    "The slug of the one repository to search; omit it to "
                                    "search all.")},
                          page_params(50, MAX_CODE_HITS, "matching lines")})},
       search_code},
      {{.name = "semanticSearch",
        .title = "Semantic search",
        .function = "semantic_search_tool",
        .doc = "Search one repository by meaning: a plain-language question finds the code it "
               "describes.\n\n"
               "Use it when you do not know the names to look for. Needs the semantic component "
               "and a semantic index of the repository (indexRepo with semantic true builds "
               "it). Results come best first, each with its file, lines and code (\"path\" and "
               "\"line\" as other tools write a place, the same as \"filePath\" and "
               "\"startLine\"); a ranked "
               "search has no total: \"truncated\" says a further page may hold more.",
        .params = concat({{required("query", "A question or description in plain language."), repo},
                          page_params(10, MAX_SEMANTIC_HITS, "results")})},
       semantic_search_tool,
       /*semantic=*/true},
      {{.name = "blastRadius",
        .title = "Blast radius",
        .function = "blast_radius_tool",
        .doc = "List the packages that depend on a symbol's or a package's package, and the "
               "files that use it.\n\n"
               "Use it to judge what a change could break beyond its own package; dependants "
               "are followed backwards through the package graph (depth 1: they import it "
               "directly), grouped by repository, and each repository lists the files that "
               "use the symbol (for a package, any of its symbols)." +
               paging,
        .params =
            concat({{required("symbol_or_package",
                              "A package name (\"lib\" or \"npm lib\"), a full SCIP "
                              "symbol string, or a symbol of `repo`."),
                     optional("repo", ParamType::optional_str, nullptr,
                              "The repository whose symbol `symbol_or_package` names."),
                     count("depth", 3, MAX_BLAST_DEPTH, "How many steps of dependants to follow.")},
                    page_params(50, MAX_BLAST_PAGE, "dependant packages")})},
       blast_radius_tool},
      {{.name = "indexRepo",
        .title = "Index repository",
        .function = "index_repo_tool",
        .doc = "Start indexing a repository in the background.\n\n"
               "Use it when getIndexStatus says a repository is not indexed or is stale; it "
               "answers at once, and getIndexStatus follows the run.",
        .params = {required("repo_path", "The repository's working tree (a git checkout)."),
                   optional("semantic", ParamType::optional_boolean, nullptr,
                            "true also builds the semantic index, false leaves it out; omit it "
                            "to keep the repository's choice (a repository this tool indexes "
                            "first starts without it)."),
                   optional("scip", ParamType::optional_boolean, nullptr,
                            "true runs the SCIP stage, false skips it; omit it to keep the "
                            "repository's choice.")},
        .read_only = false},
       index_repo_tool},
  };
}

// Failures that come from what the caller asked, not from the data.
bool is_input_error(const Error& e) {
  // Errors are matched by their kind() name; the set is built once, on the first call.
  static const std::set<std::string_view> kinds = {
      "ToolInputError", "ToolMissError", "SemanticExtraMissingError", "NoSemanticIndexError"};
  return kinds.contains(e.kind());
}

// The tools whose answers come from one repository's live snapshot, and so
// may miss what HEAD has past it.
bool reads_snapshot(std::string_view tool) {
  // getIndexStatus and indexRepo are left out, so their answers never get snapshot notes.
  static const std::set<std::string_view> tools = {
      "documentSymbols", "goToDefinition", "findReferences", "callHierarchy",
      "typeHierarchy",   "searchCode",     "semanticSearch", "blastRadius"};
  return tools.contains(tool);
}

// Whether the call names a position (a line of a file): a miss there says
// itself whether the file changed since the snapshot.
bool asks_position(const AgentTool& tool, const ToolArguments& arguments) {
  // True only when the tool declares a "line" parameter and the call gave one; goToDefinition with
  // path and line gives true, with symbol alone false.
  const auto& params = tool.descriptor.params;
  return std::any_of(params.begin(), params.end(),
                     [](const ToolParam& param) { return param.name == "line"; }) &&
         arguments.optional_integer("line").has_value();
}

}  // namespace

const std::vector<AgentTool>& agent_tools() {
  // A function-local static is built once, on the first call, even when several threads make it at
  // the same time, so the returned reference and the pointers find_agent_tool hands out stay valid
  // for the rest of the program.
  static const std::vector<AgentTool> tools = make_agent_tools();
  return tools;
}

const AgentTool* find_agent_tool(std::string_view name) {
  // A linear scan over a handful of tools; names must match exactly, and an unknown name gives
  // nullptr.
  for (const AgentTool& tool : agent_tools()) {
    if (tool.descriptor.name == name) return &tool;
  }
  return nullptr;
}

ToolOutcome call_agent_tool(ToolServer& tools, const AgentTool& tool,
                            const ToolArguments& arguments) {
  ToolOutcome outcome;
  bool miss = false;
  try {
    // Only errors caused by the caller's input are turned into answers; any other Error is
    // rethrown unchanged and no outcome is returned.
    outcome.value = tool.run(tools, arguments);
  } catch (const Error& e) {
    if (!is_input_error(e)) throw;
    // ToolMissError is the one input error that still gets snapshot notes below, since a miss may
    // come from the snapshot lagging behind HEAD.
    miss = dynamic_cast<const ToolMissError*>(&e) != nullptr;
    // The whole outcome is replaced: its value becomes {"error": message} and is_error becomes
    // true.
    outcome = {{{"error", e.what()}}, true};
  }
  // Notes go on successful answers and on misses of snapshot tools; other input errors get none.
  if (reads_snapshot(tool.descriptor.name) && (!outcome.is_error || miss)) {
    // Without a "repo" argument there is no single snapshot to describe, so searchCode across all
    // repositories, for one, gets no notes.
    if (const std::optional<std::string> repo = arguments.optional_text("repo")) {
      // A success is found. A miss at a given line is missed, since that position can tell whether
      // the file changed. Any other miss is missed_name.
      const Answered answered = !miss                            ? Answered::found
                                : asks_position(tool, arguments) ? Answered::missed
                                                                 : Answered::missed_name;
      // The notes are written into outcome.value itself, so they reach the caller inside the same
      // answer.
      add_snapshot_notes(tools, tool.descriptor.name, *repo, outcome.value, answered);
    }
  }
  return outcome;
}

Json run_agent_tool(ToolServer& tools, const AgentTool& tool, const ToolArguments& arguments) {
  // The is_error flag is dropped here: an error answer comes back as a plain JSON value with its
  // "error" key.
  return call_agent_tool(tools, tool, arguments).value;
}

}  // namespace dravik::server
