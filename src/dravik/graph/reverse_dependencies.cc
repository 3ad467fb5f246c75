/*
 * Answers reverse-dependency queries through a read-only connection. open_graph_readonly checks
 * that both tables exist, find_packages turns a name into package ids, and reverse_dependencies
 * walks the edges backwards from those ids layer by layer, loading each reported row once.
 */
#include "dravik/graph/reverse_dependencies.h"

#include <map>
#include <set>

namespace dravik::graph {
namespace {

constexpr int kBusyTimeoutMs = 10'000;

PackageRow package_of_row(const sqlite::Statement& row) {
  return PackageRow{row.column_int64(0), row.column_text(1), row.column_text(2),
                    row.column_text(3)};
}

PackageRow package_by_id(sqlite::Database& graph, std::int64_t id) {
  auto row = graph.prepare("SELECT id, repo, manager, name FROM packages WHERE id = ?");
  row.bind_all(id);
  // An id without a row comes back with empty repo, manager and name instead of failing.
  if (!row.step()) return PackageRow{id, "", "", ""};
  return package_of_row(row);
}

}  // namespace

std::optional<sqlite::Database> open_graph_readonly(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  auto db = sqlite::open_shared_readonly(path, kBusyTimeoutMs);
  auto tables = db.prepare(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('packages', 'edges')");
  // Both table names must be found; fewer means nothing has been indexed yet.
  if (!tables.step() || tables.column_int64(0) != 2) return std::nullopt;
  return db;
}

std::vector<PackageRow> find_packages(sqlite::Database& graph, std::string_view name,
                                      std::optional<std::string_view> manager, bool any_case) {
  auto rows = graph.prepare(
      "SELECT id, repo, manager, name FROM packages WHERE (name = ? OR (? AND name = ? COLLATE "
      "NOCASE)) AND (? IS NULL OR manager = ?) ORDER BY repo = '', repo, manager, id");
  // any_case binds as 1 or 0 to switch on the NOCASE branch; manager is bound twice, for the IS
  // NULL test and for the comparison.
  rows.bind_all(name, any_case ? 1 : 0, name, manager, manager);
  std::vector<PackageRow> out;
  while (rows.step()) out.push_back(package_of_row(rows));
  return out;
}

ReverseDependencies reverse_dependencies(sqlite::Database& graph,
                                         const std::vector<std::int64_t>& targets, int max_depth,
                                         std::size_t max_packages) {
  ReverseDependencies result;
  // Targets start as seen, so none is ever reported as a dependant.
  std::set<std::int64_t> seen(targets.begin(), targets.end());
  std::map<std::int64_t, PackageRow> rows;
  auto row_of = [&](std::int64_t id) -> const PackageRow& {
    auto found = rows.find(id);
    if (found == rows.end()) found = rows.emplace(id, package_by_id(graph, id)).first;
    return found->second;
  };
  auto dependents = graph.prepare(
      "SELECT e.from_package_id FROM edges e WHERE e.to_package_id = ? ORDER BY e.from_package_id");

  std::vector<std::int64_t> layer = targets;
  for (int depth = 1; !layer.empty(); ++depth) {
    // Dependant id -> the packages of `layer` it depends on.
    std::map<std::int64_t, std::vector<std::int64_t>> next;
    for (std::int64_t id : layer) {
      dependents.bind_all(id);
      while (dependents.step()) {
        const std::int64_t from = dependents.column_int64(0);
        // A package already reported or a target is skipped; next is keyed by id, so each layer
        // comes out in ascending id.
        if (!seen.contains(from)) next[from].push_back(id);
      }
      dependents.reset();
    }
    if (next.empty()) break;
    // Checked only after next turns out non-empty, so truncated is set only when deeper dependants
    // exist; with max_depth 2, a third layer sets it.
    if (depth > max_depth) {
      result.truncated = true;
      break;
    }
    layer.clear();
    for (const auto& [id, via] : next) {
      // Tested before adding, so exactly max_packages are reported and truncated means one was
      // left out.
      if (result.dependants.size() == max_packages) {
        result.truncated = true;
        return result;
      }
      Dependant dependant{row_of(id), depth, {}};
      for (std::int64_t to : via) dependant.depends_on.push_back(row_of(to));
      result.dependants.push_back(std::move(dependant));
      seen.insert(id);
      layer.push_back(id);
    }
  }
  return result;
}

}  // namespace dravik::graph
