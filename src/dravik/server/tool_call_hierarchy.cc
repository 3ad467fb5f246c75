// callHierarchy: callers and callees of a symbol, level by level. A caller
// of any symbol that names the asked definition (definition_group) is a
// caller of the definition; a callee is shown as the repository's own
// symbol when it names one of its definitions.
#include <map>

#include "dravik/query/calls.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_hierarchy.h"
#include "dravik/server/tool_json.h"

namespace dravik::server {
namespace {

// The most reference sites examined for one node's neighbours.
constexpr std::size_t kSitesPerNode = 500;

Json sites_json(const std::vector<query::CallSite>& sites) {
  Json out = Json::array();
  for (const auto& site : sites) out.push_back(location_json(site.document.path, site.range));
  return out;
}

// The calls of the symbols of `group`, one group per caller or callee (as
// `key` names it), in order of first appearance.
template <class Key>
query::CallList merged_calls(sqlite::Database& db, const std::vector<std::string>& group,
                             query::CallList (*calls)(sqlite::Database&, std::string_view,
                                                      std::size_t),
                             Key key) {
  query::CallList merged;
  std::map<std::string, std::size_t> index;
  for (const std::string& symbol : group) {
    query::CallList list = calls(db, symbol, kSitesPerNode);
    merged.truncated = merged.truncated || list.truncated;
    for (query::CallGroup& found : list.groups) {
      found.symbol = key(found.symbol);
      auto [at, inserted] = index.try_emplace(found.symbol, merged.groups.size());
      if (inserted) {
        merged.groups.push_back(std::move(found));
      } else {
        auto& sites = merged.groups[at->second].sites;
        sites.insert(sites.end(), found.sites.begin(), found.sites.end());
      }
    }
  }
  return merged;
}

Json incoming(sqlite::Database& db, const std::string& symbol, std::int64_t level,
              HierarchyWalk& walk) {
  const query::CallList calls =
      merged_calls(db, definition_group(db, symbol), &query::incoming_calls,
                   [](const std::string& caller) { return caller; });
  if (calls.truncated) walk.mark_truncated();
  Json nodes = Json::array();
  for (const query::CallGroup& group : calls.groups) {
    if (!walk.take_node()) break;
    Json node;
    if (group.symbol.empty()) {
      // Code outside every definition, such as module-level statements.
      node = {
          {"symbol", nullptr}, {"name", nullptr}, {"kind", nullptr}, {"qualifiedName", nullptr}};
    } else {
      node = scip_symbol_json(group.symbol);
    }
    node["location"] = group.caller
                           ? location_json(group.caller->document.path, group.caller->range)
                           : Json(nullptr);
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
  const query::CallList calls =
      merged_calls(db, {symbol}, &query::outgoing_calls,
                   [&](const std::string& callee) { return definition_group(db, callee).front(); });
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

// Callers and callees of the asked symbol, as the direction asks; empty
// lists for a symbol SCIP does not know ("").
void call_levels(sqlite::Database& db, const std::string& symbol, const std::string& direction,
                 HierarchyWalk& walk, Json& answer) {
  if (direction != "outgoing" && walk.expand("incoming", symbol, 0)) {
    answer["incoming"] = symbol.empty() ? Json::array() : incoming(db, symbol, 1, walk);
  }
  if (direction != "incoming" && walk.expand("outgoing", symbol, 0)) {
    answer["outgoing"] = symbol.empty() ? Json::array() : outgoing(db, symbol, 1, walk);
  }
}

}  // namespace

Json call_hierarchy(ToolServer& tools, const ToolArguments& args) {
  return hierarchy_answer(tools, args, "callHierarchy", CALL_DIRECTIONS, &call_levels);
}

}  // namespace dravik::server
