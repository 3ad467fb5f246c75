// The cross-repository package graph, kept in the registry file
// "registry.db" beside the repository rows.
//
// Tables (the dashboard reads id, repo, name and the two edge columns):
//   packages(id, repo, name, manager): one package identity per row. `repo`
//     is the slug of the registered repository that defines the package, or
//     "" for a package that no registered repository defines (a
//     dependency from outside). A (manager, name) pair appears at most once
//     per repo value.
//   edges(from_package_id, to_package_id): the dependent package and its
//     dependency. Every edge starts at a package of a registered repository
//     (its "outgoing" edges), and every id an edge names exists.
//
// Each caller opens its own GraphStore and closes it when done; a handle is
// used by one thread at a time. Several processes may write the file at
// once: each operation is one short transaction, waiting up to ten seconds
// for another writer. Every method except close() throws DatabaseError once
// closed.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "dravik/base/sqlite.h"

namespace dravik::graph {

// A package as SCIP symbols name it; the version is not part of it, so a
// dependency stays linked to its defining repository across releases.
struct PackageKey {
  std::string manager{};
  std::string name{};

  auto operator<=>(const PackageKey&) const = default;
};

// What one repository's index says about packages: those it defines, and
// (defined package, package it depends on) pairs. Every pair's first element
// is in `defined`; no pair joins a package to itself.
struct RepoPackages {
  std::set<PackageKey> defined{};
  std::set<std::pair<PackageKey, PackageKey>> dependencies{};
};

class GraphStore {
 public:
  // Opens the file at `path`, creating it (and its directory) and the two
  // tables when missing.
  explicit GraphStore(const std::filesystem::path& path);
  GraphStore(const GraphStore&) = delete;
  GraphStore& operator=(const GraphStore&) = delete;

  // Replaces the outgoing edges of `slug` with `packages.dependencies`.
  // A defined package takes over the external row of the same identity, so
  // repositories that already depend on it link to `slug` from now on. A
  // dependency links to this repository's own package when it defines it,
  // else to another registered repository's package of that identity (the
  // oldest), else to an external row. Package identities `slug` defined
  // before and no longer does are kept.
  void replace_repo_packages(std::string_view slug, const RepoPackages& packages);

  // Drops the outgoing edges of `slug`; its package identities stay.
  void clear_outgoing_edges(std::string_view slug);

  // Removes every trace of `slug`: its outgoing edges and its packages. A
  // package that other repositories still depend on becomes external, so
  // their edges keep pointing at an existing row.
  void forget_repo(std::string_view slug);

  // Closing twice is harmless.
  void close();

 private:
  sqlite::Database db_;
};

}  // namespace dravik::graph
