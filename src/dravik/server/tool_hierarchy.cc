#include "dravik/server/tool_hierarchy.h"

#include <algorithm>

#include "dravik/base/text.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/symbol_resolution.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/symbols/same_definition.h"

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
  const SymbolQuery query = symbol_query(snapshot, args, /*takes_position=*/false);
  const std::string direction = direction_argument(args, directions);
  HierarchyWalk walk(args);
  require_scip(snapshot, tool);
  Json answer = {{"repo", snapshot.repo.slug}, {"query", query.name}};
  snapshot.conn->use([&](sqlite::Database& db) {
    const Resolution resolution = resolve_symbol(db, snapshot, query);
    const SymbolMatch& best = resolution.matches.front();
    const std::optional<SymbolMatch> target = scip_symbol_for_best(db, resolution);
    if (best.source == "syntax") {
      // A definition SCIP lacks: the root comes from the syntax baseline.
      answer.update(match_symbol_json(best));
      answer["location"] = location_json(best.path, best.range);
      answer["source"] = "syntax";
    } else {
      answer.update(scip_symbol_json(best.symbol));
      answer["location"] = definition_location(db, best.symbol);
      answer["source"] = "scip";
    }
    answer["depth"] = walk.depth();
    if (target && !target->is_local()) {
      levels(db, target->symbol, direction, walk, answer);
    } else {
      levels(db, "", direction, walk, answer);
      answer["note"] = "SCIP holds no symbol for this definition, so it records none of its " +
                       std::string(tool == "callHierarchy" ? "calls" : "types") +
                       " — searchCode finds its name as text";
    }
    add_other_matches(answer, resolution, target ? *target : best);
  });
  answer["truncated"] = walk.truncated();
  return answer;
}

Json definition_location(sqlite::Database& db, const std::string& symbol) {
  const query::OccurrencePage page =
      query::symbol_occurrences(db, symbol, query::OccurrenceRoles::definitions, 1);
  if (page.occurrences.empty()) return nullptr;
  const auto& site = page.occurrences.front();
  return location_json(site.document.path, site.range);
}

std::vector<std::string> definition_group(sqlite::Database& db, const std::string& symbol) {
  return symbols::same_definition_symbols(db, symbol);
}

}  // namespace dravik::server
