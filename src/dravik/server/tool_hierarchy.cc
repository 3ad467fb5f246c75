#include "dravik/server/tool_hierarchy.h"

#include <algorithm>

#include "dravik/base/text.h"
#include "dravik/query/definitions.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/symbols/resolve.h"

namespace dravik::server {

HierarchyWalk::HierarchyWalk(const ToolArguments& args)
    : depth_(args.positive_at_most("depth", MAX_HIERARCHY_DEPTH)),
      nodes_left_(MAX_HIERARCHY_NODES),
      truncated_(args.integer("depth") > MAX_HIERARCHY_DEPTH) {}

bool HierarchyWalk::take_node() {
  if (nodes_left_ == 0) {
    truncated_ = true;
    return false;
  }
  --nodes_left_;
  return true;
}

bool HierarchyWalk::expand(std::string_view direction, const std::string& symbol,
                           std::int64_t level) {
  return level < depth_ && expanded_.insert(std::string(direction) + " " + symbol).second;
}

std::string direction_argument(const ToolArguments& args,
                               std::span<const std::string_view> allowed) {
  const std::string& direction = args.text("direction");
  if (std::find(allowed.begin(), allowed.end(), direction) != allowed.end()) return direction;
  std::string names;
  for (std::string_view name : allowed) names += (names.empty() ? "" : ", ") + text::quoted(name);
  throw ToolInputError("direction must be one of " + names + ", not " + text::quoted(direction));
}

Json hierarchy_answer(ToolServer& tools, const ToolArguments& args, std::string_view tool,
                      std::span<const std::string_view> directions, HierarchyLevels levels) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const std::string& query = args.nonempty_text("symbol");
  const std::string direction = direction_argument(args, directions);
  HierarchyWalk walk(args);
  require_scip(snapshot, tool);
  Json answer = {{"repo", snapshot.repo.slug}, {"query", query}};
  snapshot.conn->use([&](sqlite::Database& db) {
    const std::string symbol = symbols::resolve(db, query);
    answer.update(scip_symbol_json(symbol));
    answer["location"] = definition_location(db, symbol);
    answer["depth"] = walk.depth();
    levels(db, symbol, direction, walk, answer);
  });
  answer["truncated"] = walk.truncated();
  return answer;
}

Json definition_location(sqlite::Database& db, const std::string& symbol) {
  const std::optional<query::SymbolOccurrence> site = query::first_definition(db, symbol);
  if (!site) return nullptr;
  return location_json(site->document.path, site->range);
}

}  // namespace dravik::server
