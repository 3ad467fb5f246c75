/*
 * Reads the package graph into JSON arrays for the graph route. graph_edges returns two empty
 * arrays when open_graph_readonly yields no database; otherwise it reads packages, then edges,
 * inside one transaction. DashboardApi::graph wraps the pair as {"nodes", "edges"} with status
 * 200.
 */
#include "dravik/dashboard/graph_view.h"

#include <optional>

#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/graph/reverse_dependencies.h"

namespace dravik::dashboard {
namespace {

// A column value as stored: integer, float, text (blobs as text) or null.
Json column_value(const sqlite::Statement& row, int column) {
  switch (row.column_type(column)) {
    case SQLITE_INTEGER:
      return row.column_int64(column);
    case SQLITE_FLOAT:
      return row.column_double(column);
    case SQLITE_NULL:
      return nullptr;
    default:
      return row.column_text(column);
  }
}

}  // namespace

std::pair<Json, Json> graph_edges() {
  Json nodes = Json::array();
  Json edges = Json::array();
  std::optional<sqlite::Database> db = graph::open_graph_readonly(config::registry_db());
  if (!db) return {std::move(nodes), std::move(edges)};
  sqlite::Transaction read(*db);
  {
    auto packages = db->prepare("SELECT id, repo, name FROM packages");
    while (packages.step()) {
      nodes.push_back({{"id", column_value(packages, 0)},
                       {"repo", column_value(packages, 1)},
                       {"name", column_value(packages, 2)}});
    }
    auto links = db->prepare("SELECT from_package_id, to_package_id FROM edges");
    while (links.step()) {
      edges.push_back({{"from", column_value(links, 0)}, {"to", column_value(links, 1)}});
    }
  }
  // Committing a read-only transaction writes nothing; it only ends the read.
  read.commit();
  return {std::move(nodes), std::move(edges)};
}

HandlerResult DashboardApi::graph(const QueryMap&, const Json&) const {
  auto [nodes, edges] = graph_edges();
  return {200, Json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}}};
}

}  // namespace dravik::dashboard
