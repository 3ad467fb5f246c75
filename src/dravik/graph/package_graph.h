// Filling the package graph from one repository's converted SCIP database.
//
// The rule: every non-local symbol a SCIP symbol string names carries a
// package identity (manager and name; symbols of the unspecified package
// "." carry none). For each document of the repository,
//   - the packages it defines are the identities of the symbols it has a
//     definition occurrence of (a `mentions` row with the definition role
//     bit), and
//   - the packages it references are the identities of the symbols it
//     mentions without that bit;
// and each package a document defines depends on each other package that the
// same document references. A declaration that merges into another module or
// into the global scope (unpacker::merges_into_another_scope) counts for no
// package: TypeScript names every declaration of a merged module or
// interface at each use, and the file that augments it is not what its users
// depend on. The repository defines the union of its
// documents' packages. Attributing references per document keeps a
// repository that defines several packages from linking all of them to all
// of its dependencies.
//
// Both functions run on the caller's thread and fail the indexing run with
// the database's error (DatabaseError) when a table is missing or a write
// fails; the graph is then left as it was.
#pragma once

#include <string_view>

#include "dravik/base/sqlite.h"
#include "dravik/graph/graph_store.h"

namespace dravik::graph {

// The packages and dependencies of `scip` (a database written by
// `scip expt-convert`: tables mentions, chunks, global_symbols) by the rule
// above. Only reads.
RepoPackages read_repo_packages(sqlite::Database& scip);

// Replaces the outgoing edges of `slug` with those of `scip`
// (GraphStore::replace_repo_packages). The SCIP database is read before the
// graph's write transaction begins.
void populate_graph_for_repo(GraphStore& graph, std::string_view slug, sqlite::Database& scip);

// Drops the outgoing edges of `slug` and keeps its package identities, for a
// snapshot without usable SCIP data.
void clear_graph_edges_for_repo(GraphStore& graph, std::string_view slug);

}  // namespace dravik::graph
