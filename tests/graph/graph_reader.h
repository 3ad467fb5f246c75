// Reads the graph tables back the way the dashboard does, as labels
// "<repo>:<name>", for assertions in graph tests.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "dravik/base/sqlite.h"

namespace dravik::graph::testing {

struct GraphContents {
  std::set<std::string> nodes;
  std::set<std::pair<std::string, std::string>> edges;
};

inline GraphContents read_graph(const std::filesystem::path& registry_db) {
  auto db = sqlite::Database::open_readonly(registry_db, /*immutable=*/false);
  GraphContents contents;
  {
    auto nodes = db.prepare("SELECT repo || ':' || name FROM packages");
    while (nodes.step()) contents.nodes.insert(nodes.column_text(0));
    // An inner join would hide an edge naming a missing package; count them apart.
    auto edges = db.prepare(
        "SELECT f.repo || ':' || f.name, t.repo || ':' || t.name FROM edges e "
        "LEFT JOIN packages f ON f.id = e.from_package_id "
        "LEFT JOIN packages t ON t.id = e.to_package_id");
    while (edges.step()) {
      contents.edges.emplace(edges.column_is_null(0) ? "<missing>" : edges.column_text(0),
                             edges.column_is_null(1) ? "<missing>" : edges.column_text(1));
    }
  }
  return contents;
}

}  // namespace dravik::graph::testing
