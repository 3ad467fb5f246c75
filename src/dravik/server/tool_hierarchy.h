// What the two hierarchy tools (calls, types) share: their arguments, the
// start of their answer, the walk that lays out neighbours level by level
// within one answer's budget, and the symbols that name one definition (an
// installed copy of the repository's own package names its definitions too:
// their callers and subtypes are the definition's).
//
// The walk is breadth-first: the asked symbol's own neighbours (the page
// that "offset" and "limit" choose) come before any of theirs, and deeper
// levels get what the budget leaves, at most "limit" neighbours per node.
// Every node that was followed tells how many neighbours it has in all
// ("<direction>Total") and whether some were left out
// ("<direction>Truncated"); a node that the budget left unfollowed has no
// such members. Neighbours in the code come before those in tests, and the
// "include_tests" and "path_prefix" arguments leave some out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"
#include "dravik/query/source_range.h"
#include "dravik/server/code_context.h"
#include "dravik/server/tool_arguments.h"

namespace dravik::server {

class ToolServer;

// One neighbour of a node.
struct HierarchyNeighbour {
  std::string symbol;            // what to follow from it; "" when it cannot be followed
  std::string path;              // where it lies; "" for a symbol defined outside the repository
  std::function<Json()> render;  // its members, asked only when it is shown
};

// The neighbours of `symbol` in `direction` ("incoming", "subtypes", ...),
// in the order the tool lists them.
using ListNeighbours = std::function<std::vector<HierarchyNeighbour>(const std::string& symbol,
                                                                     std::string_view direction)>;

// What a hierarchy tool adds to the shared answer.
struct HierarchyTool {
  std::string_view name;                         // "callHierarchy"
  std::string_view relations;                    // what SCIP records of a symbol: "calls"
  std::span<const std::string_view> directions;  // "both" last
  ListNeighbours (*neighbours)(sqlite::Database& db, CodeContext& code, bool with_symbols);
  // Adds notes about the snapshot's data to the answer (may be null).
  void (*notes)(sqlite::Database& db, Json& answer) = nullptr;
  // The neighbours of symbols local to `document` ("local 12"), whose uses
  // all lie there (may be null: a local symbol has none).
  ListNeighbours (*local_neighbours)(sqlite::Database& db, CodeContext& code, bool with_symbols,
                                     const query::DocumentRef& document) = nullptr;
  // The direction whose neighbours an import the indexer left unresolved
  // hides ("incoming"), and what they are ("calls"): when asked, the answer
  // names the files of such imports (unresolved_imports.h). Empty: none.
  std::string_view unresolved_direction = {};
  std::string_view unresolved_uses = {};
};

// The answer of a hierarchy tool: reads "repo", "symbol" (or a position:
// "path", "line" and "character", as findReferences does), the direction,
// "depth", the page and the filters, requires SCIP data, resolves the
// symbol (symbol_resolution.h), starts the answer with repo, query, the
// symbol's fields, the place of its definition and its "source", and lays
// out its neighbours in each direction asked, the other matches of the name
// after them. A definition only the syntax baseline has is the root of an
// answer without neighbours that says so in "note". ToolInputError for each
// refusal, in that order. `neighbours` is never asked about "" (no symbol).
Json hierarchy_answer(ToolServer& tools, const ToolArguments& args, const HierarchyTool& tool);

// The members of a node for `symbol`: its SCIP fields ("symbol" only when
// `with_symbols`) and the place of its first definition in the repository
// with its source line, when it has one there.
Json definition_node(sqlite::Database& db, CodeContext& code, const std::string& symbol,
                     bool with_symbols);

// The symbols that name `symbol`'s definition, the repository's own first
// (symbols::same_definition_symbols), then a class's constructors; for a
// constructor, its class's group (symbols/class_constructor.h).
std::vector<std::string> definition_group(sqlite::Database& db, const std::string& symbol);

}  // namespace dravik::server
