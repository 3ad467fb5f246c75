/*
 * Stores the cross-repository package graph in SQLite, with repo "" marking external rows. Each
 * writing method runs in one immediate transaction: it deletes the repository's outgoing edges,
 * resolves or rewires package rows through own_package and dependency_package, drops external rows
 * that no edge reaches, and commits last. The helpers run inside the caller's transaction on the
 * same database.
 */
#include "dravik/graph/graph_store.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace dravik::graph {
namespace {

constexpr int kBusyTimeoutMs = 10'000;

// UNIQUE (repo, manager, name) lets an external row and rows of registered repositories share one
// identity; edges_to serves lookups by target, and the edge primary key rules out duplicate edges.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS packages (
    id INTEGER PRIMARY KEY,
    repo TEXT NOT NULL,
    name TEXT NOT NULL,
    manager TEXT NOT NULL,
    UNIQUE (repo, manager, name)
);
CREATE INDEX IF NOT EXISTS packages_identity ON packages (manager, name);
CREATE TABLE IF NOT EXISTS edges (
    from_package_id INTEGER NOT NULL,
    to_package_id INTEGER NOT NULL,
    PRIMARY KEY (from_package_id, to_package_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS edges_to ON edges (to_package_id);
)sql";

// The repo value of packages that no registered repository defines; never a
// slug, since slugs are not empty.
constexpr std::string_view kExternal = "";

using Id = std::int64_t;

std::optional<Id> select_id(sqlite::Database& db, std::string_view sql, const auto&... values) {
  auto query = db.prepare(sql);
  query.bind_all(values...);
  if (!query.step()) return std::nullopt;
  return query.column_int64(0);
}

void run(sqlite::Database& db, std::string_view sql, const auto&... values) {
  auto statement = db.prepare(sql);
  statement.bind_all(values...);
  statement.step();
}

// Callers insert only after finding no row of the same repo and identity, so UNIQUE (repo,
// manager, name) is not hit.
Id insert_package(sqlite::Database& db, std::string_view repo, const PackageKey& key) {
  run(db, "INSERT INTO packages (repo, name, manager) VALUES (?, ?, ?)", repo, key.name,
      key.manager);
  return db.last_insert_rowid();
}

// The row of `key` owned by `slug`: the existing one, else the external row
// taken over, else a new one.
Id own_package(sqlite::Database& db, std::string_view slug, const PackageKey& key) {
  constexpr const char* kFind =
      "SELECT id FROM packages WHERE repo = ? AND manager = ? AND name = ?";
  if (auto id = select_id(db, kFind, slug, key.manager, key.name)) return *id;
  // Taking over the external row keeps its id, so edges other repositories already have to this
  // identity now reach slug's package without being rewritten.
  if (auto external = select_id(db, kFind, kExternal, key.manager, key.name)) {
    run(db, "UPDATE packages SET repo = ? WHERE id = ?", slug, *external);
    return *external;
  }
  return insert_package(db, slug, key);
}

// The row a dependency of `slug` on `key` points at, when `slug` does not
// define `key` itself.
Id dependency_package(sqlite::Database& db, std::string_view slug, const PackageKey& key) {
  // repo <> slug skips slug's own rows, including identities it defined before and no longer does;
  // repo = '' sorts false before true, so registered rows come first, then the lower id. Example:
  // rows (7, "a"), (3, ""), (9, "b") give 7.
  auto id = select_id(db,
                      "SELECT id FROM packages WHERE manager = ? AND name = ? AND repo <> ? "
                      "ORDER BY repo = '', id LIMIT 1",
                      key.manager, key.name, slug);
  // A new external row is made only when no row outside slug exists, so none of this identity can
  // already be there.
  return id ? *id : insert_package(db, kExternal, key);
}

void delete_outgoing_edges(sqlite::Database& db, std::string_view slug) {
  run(db, "DELETE FROM edges WHERE from_package_id IN (SELECT id FROM packages WHERE repo = ?)",
      slug);
}

void delete_unused_external_packages(sqlite::Database& db) {
  run(db,
      "DELETE FROM packages WHERE repo = ? AND NOT EXISTS "
      "(SELECT 1 FROM edges WHERE to_package_id = packages.id)",
      kExternal);
}

}  // namespace

GraphStore::GraphStore(const std::filesystem::path& path)
    : db_(sqlite::open_shared_store(path, kSchema, kBusyTimeoutMs)) {}

void GraphStore::replace_repo_packages(std::string_view slug, const RepoPackages& packages) {
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  delete_outgoing_edges(db_, slug);
  std::map<PackageKey, Id> ids;
  // Every defined key is resolved before any edge, so ids.at(from) finds each pair's first element
  // and a dependency on a key slug defines links to slug's own row.
  for (const auto& key : packages.defined) ids[key] = own_package(db_, slug, key);
  for (const auto& [from, to] : packages.dependencies) {
    auto target = ids.find(to);
    if (target == ids.end()) target = ids.emplace(to, dependency_package(db_, slug, to)).first;
    run(db_, "INSERT OR IGNORE INTO edges (from_package_id, to_package_id) VALUES (?, ?)",
        ids.at(from), target->second);
  }
  delete_unused_external_packages(db_);
  transaction.commit();
}

void GraphStore::clear_outgoing_edges(std::string_view slug) {
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  delete_outgoing_edges(db_, slug);
  delete_unused_external_packages(db_);
  transaction.commit();
}

void GraphStore::forget_repo(std::string_view slug) {
  sqlite::Transaction transaction(db_, sqlite::Transaction::Mode::immediate);
  delete_outgoing_edges(db_, slug);

  struct Depended {
    Id id;
    PackageKey key;
  };
  std::vector<Depended> depended;
  {
    // Slug's outgoing edges are already gone, so any incoming edge left comes from another
    // repository's package.
    auto query = db_.prepare(
        "SELECT id, manager, name FROM packages WHERE repo = ? AND "
        "EXISTS (SELECT 1 FROM edges WHERE to_package_id = packages.id)");
    query.bind_all(slug);
    while (query.step()) {
      depended.push_back({query.column_int64(0), {query.column_text(1), query.column_text(2)}});
    }
  }
  for (const auto& [id, key] : depended) {
    auto external =
        select_id(db_, "SELECT id FROM packages WHERE repo = ? AND manager = ? AND name = ?",
                  kExternal, key.manager, key.name);
    if (!external) {
      run(db_, "UPDATE packages SET repo = ? WHERE id = ?", kExternal, id);
      continue;
    }
    // An external row of the same identity exists already: move the edges to it.
    run(db_, "UPDATE OR IGNORE edges SET to_package_id = ? WHERE to_package_id = ?", *external, id);
    run(db_, "DELETE FROM edges WHERE to_package_id = ?", id);
  }
  run(db_, "DELETE FROM packages WHERE repo = ?", slug);
  delete_unused_external_packages(db_);
  transaction.commit();
}

void GraphStore::close() { db_.close(); }

}  // namespace dravik::graph
