// typeHierarchy: supertypes and subtypes of a symbol, level by level. A
// subtype of any symbol that names the asked definition (definition_group)
// is a subtype of the definition, and a related symbol is shown as the
// repository's own when it names one of its definitions.
#include <set>

#include "dravik/query/relationship_data.h"
#include "dravik/query/type_relations.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_hierarchy.h"
#include "dravik/server/tool_json.h"

namespace dravik::server {
namespace {

using Neighbours = std::vector<std::string> (*)(sqlite::Database&, std::string_view);

// The neighbours of every symbol of `symbol`'s definition group, each named
// by its own group's first symbol, once.
std::vector<std::string> group_neighbours(sqlite::Database& db, const std::string& symbol,
                                          Neighbours neighbours) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& member : definition_group(db, symbol)) {
    for (const std::string& other : neighbours(db, member)) {
      std::string named = definition_group(db, other).front();
      if (seen.insert(named).second) out.push_back(std::move(named));
    }
  }
  return out;
}

Json related(sqlite::Database& db, const std::string& symbol, Neighbours neighbours,
             const char* key, std::int64_t level, HierarchyWalk& walk) {
  Json nodes = Json::array();
  for (const std::string& other : group_neighbours(db, symbol, neighbours)) {
    if (!walk.take_node()) break;
    Json node = scip_symbol_json(other);
    node["location"] = definition_location(db, other);
    if (walk.expand(key, other, level))
      node[key] = related(db, other, neighbours, key, level + 1, walk);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Supertypes and subtypes of the asked symbol, as the direction asks; empty
// lists for a symbol SCIP does not know ("").
void type_levels(sqlite::Database& db, const std::string& symbol, const std::string& direction,
                 HierarchyWalk& walk, Json& answer) {
  if (direction != "subtypes" && walk.expand("supertypes", symbol, 0)) {
    answer["supertypes"] = symbol.empty()
                               ? Json::array()
                               : related(db, symbol, &query::supertypes, "supertypes", 1, walk);
  }
  if (direction != "supertypes" && walk.expand("subtypes", symbol, 0)) {
    answer["subtypes"] =
        symbol.empty() ? Json::array() : related(db, symbol, &query::subtypes, "subtypes", 1, walk);
  }
  if (!query::relationship_data_present(db)) {
    answer["note"] = "this snapshot records no type relationships — its SCIP indexer wrote none";
  }
}

}  // namespace

Json type_hierarchy(ToolServer& tools, const ToolArguments& args) {
  return hierarchy_answer(tools, args, "typeHierarchy", TYPE_DIRECTIONS, &type_levels);
}

}  // namespace dravik::server
