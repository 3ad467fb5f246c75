// typeHierarchy: supertypes and subtypes of a symbol, level by level.
#include "dravik/query/relationship_data.h"
#include "dravik/query/type_relations.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_hierarchy.h"
#include "dravik/server/tool_json.h"

namespace dravik::server {
namespace {

using Neighbours = std::vector<std::string> (*)(sqlite::Database&, std::string_view);

Json related(sqlite::Database& db, const std::string& symbol, Neighbours neighbours,
             const char* key, std::int64_t level, HierarchyWalk& walk) {
  Json nodes = Json::array();
  for (const std::string& other : neighbours(db, symbol)) {
    if (!walk.take_node()) break;
    Json node = scip_symbol_json(other);
    node["location"] = definition_location(db, other);
    if (walk.expand(key, other, level))
      node[key] = related(db, other, neighbours, key, level + 1, walk);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Supertypes and subtypes of the asked symbol, as the direction asks.
void type_levels(sqlite::Database& db, const std::string& symbol, const std::string& direction,
                 HierarchyWalk& walk, Json& answer) {
  if (direction != "subtypes" && walk.expand("supertypes", symbol, 0)) {
    answer["supertypes"] = related(db, symbol, &query::supertypes, "supertypes", 1, walk);
  }
  if (direction != "supertypes" && walk.expand("subtypes", symbol, 0)) {
    answer["subtypes"] = related(db, symbol, &query::subtypes, "subtypes", 1, walk);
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
