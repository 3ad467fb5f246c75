// callHierarchy: callers and callees of a symbol, level by level.
#include "dravik/query/calls.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_hierarchy.h"
#include "dravik/server/tool_json.h"
#include "dravik/symbols/descriptor_kind.h"

namespace dravik::server {
namespace {

// The most reference sites examined for one node's neighbours.
constexpr std::size_t kSitesPerNode = 500;

Json sites_json(const std::vector<query::CallSite>& sites) {
  Json out = Json::array();
  for (const auto& site : sites) out.push_back(location_json(site.document.path, site.range));
  return out;
}

Json incoming(sqlite::Database& db, const std::string& symbol, std::int64_t level,
              HierarchyWalk& walk) {
  const query::CallList calls = query::incoming_calls(db, symbol, kSitesPerNode);
  if (calls.truncated) walk.mark_truncated();
  Json nodes = Json::array();
  for (const query::CallGroup& group : calls.groups) {
    if (!walk.take_node()) break;
    Json node;
    if (group.top_level_of) {
      // Code outside every definition, such as module-level statements: the
      // file calls, named by its path.
      const std::string& path = group.top_level_of->path;
      node = {{"symbol", nullptr},
              {"name", path},
              {"kind", symbols::to_string(symbols::DescriptorKind::NAMESPACE)},
              {"qualifiedName", path},
              {"location", location_json(path, query::SourceRange{})}};
    } else {
      node = scip_symbol_json(group.symbol);
      node["location"] = group.caller
                             ? location_json(group.caller->document.path, group.caller->range)
                             : Json(nullptr);
    }
    node["sites"] = sites_json(group.sites);
    if (!group.symbol.empty() && walk.expand("incoming", group.symbol, level)) {
      node["incoming"] = incoming(db, group.symbol, level + 1, walk);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

Json outgoing(sqlite::Database& db, const std::string& symbol, std::int64_t level,
              HierarchyWalk& walk) {
  const query::CallList calls = query::outgoing_calls(db, symbol, kSitesPerNode);
  if (calls.truncated) walk.mark_truncated();
  Json nodes = Json::array();
  for (const query::CallGroup& group : calls.groups) {
    if (!walk.take_node()) break;
    Json node = scip_symbol_json(group.symbol);
    node["location"] = definition_location(db, group.symbol);
    node["sites"] = sites_json(group.sites);
    if (walk.expand("outgoing", group.symbol, level)) {
      node["outgoing"] = outgoing(db, group.symbol, level + 1, walk);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Callers and callees of the asked symbol, as the direction asks.
void call_levels(sqlite::Database& db, const std::string& symbol, const std::string& direction,
                 HierarchyWalk& walk, Json& answer) {
  if (direction != "outgoing" && walk.expand("incoming", symbol, 0)) {
    answer["incoming"] = incoming(db, symbol, 1, walk);
  }
  if (direction != "incoming" && walk.expand("outgoing", symbol, 0)) {
    answer["outgoing"] = outgoing(db, symbol, 1, walk);
  }
}

}  // namespace

Json call_hierarchy(ToolServer& tools, const ToolArguments& args) {
  return hierarchy_answer(tools, args, "callHierarchy", CALL_DIRECTIONS, &call_levels);
}

}  // namespace dravik::server
