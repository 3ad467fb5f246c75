// typeHierarchy: supertypes and subtypes of a symbol, level by level, each
// with the place of its definition and its signature line. A subtype of any
// symbol that names the asked definition (definition_group) is a subtype of
// the definition, and a related symbol is shown as the repository's own when
// it names one of its definitions. A level holds the direct neighbours only:
// an indexer that lists every ancestor (Java's does) is read back to the
// types nearest, and the farther ones come at the deeper levels. Supertypes
// come nearest first. Asked about what is no type, an answer that lists
// nothing says why; so does one about a type defined outside the
// repository that lists no supertypes.
#include <algorithm>
#include <map>
#include <set>

#include "dravik/query/definitions.h"
#include "dravik/query/relationship_data.h"
#include "dravik/query/type_relations.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_hierarchy.h"
#include "dravik/server/wrong_kind_notes.h"

namespace dravik::server {
namespace {

// An indexer that lists every ancestor as a supertype (Java's does) lists
// them in its own order: a type comes before those of the list it derives
// from, so the nearest stand first.
void nearest_first(sqlite::Database& db, std::vector<std::string>& supertypes) {
  if (supertypes.size() < 2) return;
  const std::set<std::string> listed(supertypes.begin(), supertypes.end());
  std::map<std::string, std::size_t> listed_ancestors;
  for (const std::string& type : supertypes) {
    std::set<std::string> ancestors;
    for (const std::string& member : definition_group(db, type)) {
      for (const std::string& each : query::supertypes(db, member)) {
        std::string named = definition_group(db, each).front();
        if (named != type && listed.contains(named)) ancestors.insert(std::move(named));
      }
    }
    listed_ancestors[type] = ancestors.size();
  }
  std::stable_sort(supertypes.begin(), supertypes.end(),
                   [&](const std::string& a, const std::string& b) {
                     return listed_ancestors[a] > listed_ancestors[b];
                   });
}

// The supertypes the index lists for `type`, each as the symbol naming its
// definition.
std::set<std::string> listed_supertypes(sqlite::Database& db, const std::string& type) {
  std::set<std::string> listed;
  for (const std::string& member : definition_group(db, type)) {
    for (const std::string& each : query::supertypes(db, member)) {
      listed.insert(definition_group(db, each).front());
    }
  }
  return listed;
}

// `related` without the types another of them stands between: a supertype
// that another listed supertype derives from, a subtype that derives from
// another listed subtype.
void direct_only(sqlite::Database& db, std::vector<std::string>& related,
                 std::string_view direction) {
  if (related.size() < 2) return;
  std::map<std::string, std::set<std::string>> ancestors;
  for (const std::string& type : related) ancestors[type] = listed_supertypes(db, type);
  const auto between = [&](const std::string& type) {
    return std::any_of(related.begin(), related.end(), [&](const std::string& other) {
      if (other == type) return false;
      return direction == "supertypes" ? ancestors[other].contains(type)
                                       : ancestors[type].contains(other);
    });
  };
  std::vector<std::string> direct;
  for (const std::string& type : related) {
    if (!between(type)) direct.push_back(type);
  }
  related = std::move(direct);
}

ListNeighbours type_neighbours(sqlite::Database& db, CodeContext& code, bool with_symbols) {
  return [&db, &code, with_symbols](const std::string& symbol, std::string_view direction) {
    std::vector<std::string> related;
    std::set<std::string> seen;
    for (const std::string& member : definition_group(db, symbol)) {
      for (const std::string& each : direction == "supertypes" ? query::supertypes(db, member)
                                                               : query::subtypes(db, member)) {
        std::string named = definition_group(db, each).front();
        if (seen.insert(named).second) related.push_back(std::move(named));
      }
    }
    direct_only(db, related, direction);
    if (direction == "supertypes") nearest_first(db, related);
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

// Why a type defined outside the repository (its root has no place) lists
// no supertypes: the index may hold none of its relationships.
std::string outside_type_note(const Json& answer) {
  const auto total = answer.find("supertypesTotal");
  if (answer.value("kind", Json()) != "TYPE" || answer.contains("path") || total == answer.end() ||
      *total != 0) {
    return "";
  }
  return "defined outside this repository, and the index records no supertypes of it — what "
         "it derives from is not known here; its subtypes are those of this repository";
}

void type_notes(sqlite::Database& db, Json& answer) {
  std::string note = no_type_relations_note(answer);
  if (!query::relationship_data_present(db)) {
    note +=
        (note.empty() ? "" : "; ") +
        std::string("this snapshot records no type relationships — its SCIP indexer wrote none");
  } else if (note.empty()) {
    note = outside_type_note(answer);
  }
  if (!note.empty()) answer["note"] = note;
}

}  // namespace

Json type_hierarchy(ToolServer& tools, const ToolArguments& args) {
  return hierarchy_answer(
      tools, args, {"typeHierarchy", "types", TYPE_DIRECTIONS, &type_neighbours, &type_notes});
}

}  // namespace dravik::server
