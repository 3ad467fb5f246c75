#include "dravik/dashboard/graph_view.h"

#include <filesystem>

#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_api.h"

namespace dravik::dashboard {
namespace {

constexpr int kBusyTimeoutMs = 5000;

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

bool is_missing_table(const sqlite::DatabaseError& e) {
  return std::string_view(e.what()).find("no such table") != std::string_view::npos;
}

}  // namespace

std::pair<Json, Json> graph_edges() {
  const std::filesystem::path path = config::registry_db();
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    return {Json::array(), Json::array()};
  }
  auto db = sqlite::Database::open_readonly(path, /*immutable=*/false);
  db.busy_timeout(kBusyTimeoutMs);
  Json nodes = Json::array();
  Json edges = Json::array();
  try {
    sqlite::Transaction read(db);
    {
      auto packages = db.prepare("SELECT id, repo, name FROM packages");
      while (packages.step()) {
        nodes.push_back({{"id", column_value(packages, 0)},
                         {"repo", column_value(packages, 1)},
                         {"name", column_value(packages, 2)}});
      }
      auto links = db.prepare("SELECT from_package_id, to_package_id FROM edges");
      while (links.step()) {
        edges.push_back({{"from", column_value(links, 0)}, {"to", column_value(links, 1)}});
      }
    }
    read.commit();
  } catch (const sqlite::DatabaseError& e) {
    if (!is_missing_table(e)) throw;
    return {Json::array(), Json::array()};
  }
  return {std::move(nodes), std::move(edges)};
}

HandlerResult DashboardApi::graph(const QueryMap&, const Json&) const {
  auto [nodes, edges] = graph_edges();
  return {200, Json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}}};
}

}  // namespace dravik::dashboard
