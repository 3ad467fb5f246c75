// typeHierarchy: supertypes and subtypes of a symbol, level by level, each
// with the place of its definition and its signature line.
#include "dravik/query/definitions.h"
#include "dravik/query/relationship_data.h"
#include "dravik/query/type_relations.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_hierarchy.h"

namespace dravik::server {
namespace {

ListNeighbours type_neighbours(sqlite::Database& db, CodeContext& code, bool with_symbols) {
  return [&db, &code, with_symbols](const std::string& symbol, std::string_view direction) {
    const std::vector<std::string> related =
        direction == "supertypes" ? query::supertypes(db, symbol) : query::subtypes(db, symbol);
    std::vector<HierarchyNeighbour> out;
    for (const std::string& other : related) {
      out.push_back({other, query::definition_path(db, other).value_or(""),
                     [&db, &code, with_symbols, other] {
                       return definition_node(db, code, other, with_symbols);
                     }});
    }
    return out;
  };
}

void type_notes(sqlite::Database& db, Json& answer) {
  if (!query::relationship_data_present(db)) {
    answer["note"] = "this snapshot records no type relationships — its SCIP indexer wrote none";
  }
}

}  // namespace

Json type_hierarchy(ToolServer& tools, const ToolArguments& args) {
  return hierarchy_answer(tools, args,
                          {"typeHierarchy", TYPE_DIRECTIONS, &type_neighbours, &type_notes});
}

}  // namespace dravik::server
