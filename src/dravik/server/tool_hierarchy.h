// What the two hierarchy tools (calls, types) share: their arguments, the
// start of their answer, the node budget of one answer, and where a symbol
// of a node is defined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"
#include "dravik/server/tool_arguments.h"

namespace dravik::server {

class ToolServer;

// One answer's walk: how deep it goes and how many nodes it may still show.
class HierarchyWalk {
 public:
  // Reads "depth": at least 1 (else ToolInputError), cut to
  // MAX_HIERARCHY_DEPTH (the answer is then marked truncated).
  explicit HierarchyWalk(const ToolArguments& args);

  std::int64_t depth() const { return depth_; }
  // Takes one node of the budget; false (and truncated) when none is left.
  bool take_node();
  // True when the neighbours of `symbol` in `direction`, shown at `level`
  // (1 for the asked symbol's own neighbours; 0 marks the asked symbol
  // itself), are to be shown: the level is not the last and the symbol was
  // not expanded in that direction before (cycles end here).
  bool expand(std::string_view direction, const std::string& symbol, std::int64_t level);
  void mark_truncated() { truncated_ = true; }
  bool truncated() const { return truncated_; }

 private:
  std::int64_t depth_;
  std::size_t nodes_left_;
  bool truncated_ = false;
  std::set<std::string> expanded_;
};

// The "direction" argument, which must be one of `allowed` (else
// ToolInputError naming them).
std::string direction_argument(const ToolArguments& args,
                               std::span<const std::string_view> allowed);

// Lays out one asked symbol's neighbours in an answer: `symbol` is the
// resolved symbol, `direction` the checked "direction" argument.
using HierarchyLevels = void (*)(sqlite::Database& db, const std::string& symbol,
                                 const std::string& direction, HierarchyWalk& walk, Json& answer);

// The answer of the hierarchy tool `tool`: reads "repo", "symbol", the
// direction (one of `directions`) and "depth", requires SCIP data, resolves
// the symbol and starts the answer with repo, query, the symbol's fields,
// its location and the depth. `levels` adds the neighbours inside the
// snapshot; "truncated" ends the answer. ToolInputError for each refusal,
// in that order.
Json hierarchy_answer(ToolServer& tools, const ToolArguments& args, std::string_view tool,
                      std::span<const std::string_view> directions, HierarchyLevels levels);

// Where `symbol` is defined in this index (the definition goToDefinition
// lists first: one with a body before declarations), or null for a symbol
// defined elsewhere.
Json definition_location(sqlite::Database& db, const std::string& symbol);

}  // namespace dravik::server
