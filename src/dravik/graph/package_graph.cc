/*
 * Reads a converted SCIP database into a RepoPackages and hands it to GraphStore.
 * read_repo_packages streams every mention with its document and symbol, maps each symbol id to a
 * package key once, gathers per document the keys it defines and references, then pairs them into
 * dependencies.
 */
#include "dravik/graph/package_graph.h"

#include <cstdint>
#include <map>
#include <optional>

#include "dravik/unpacker/symbol_package.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::graph {
namespace {

struct DocumentPackages {
  std::set<PackageKey> defined;
  std::set<PackageKey> referenced;
};

}  // namespace

RepoPackages read_repo_packages(sqlite::Database& scip) {
  // Symbol id to its package, or nullopt for a symbol that counts for no package; try_emplace
  // below parses each symbol only the first time it appears.
  std::map<std::int64_t, std::optional<PackageKey>> package_of_symbol;
  std::map<std::int64_t, DocumentPackages> documents;
  auto mentions = scip.prepare(
      "SELECT c.document_id, m.symbol_id, g.symbol, m.role FROM mentions m "
      "JOIN chunks c ON c.id = m.chunk_id JOIN global_symbols g ON g.id = m.symbol_id");
  while (mentions.step()) {
    auto [known, inserted] = package_of_symbol.try_emplace(mentions.column_int64(1));
    if (inserted) {
      const std::string symbol = mentions.column_text(2);
      auto package = unpacker::parse_symbol_package(symbol);
      if (package && !unpacker::merges_into_another_scope(symbol)) {
        known->second = PackageKey{package->manager, package->name};
      }
    }
    if (!known->second) continue;
    auto& document = documents[mentions.column_int64(0)];
    bool definition = (mentions.column_int64(3) & unpacker::SymbolRoles::DEFINITION) != 0;
    (definition ? document.defined : document.referenced).insert(*known->second);
  }

  RepoPackages packages;
  for (const auto& [id, document] : documents) {
    for (const auto& from : document.defined) {
      packages.defined.insert(from);
      for (const auto& to : document.referenced) {
        // A document defining a and b and referencing b and c yields a→b, a→c and b→c; b→b is
        // skipped.
        if (to != from) packages.dependencies.emplace(from, to);
      }
    }
  }
  return packages;
}

void populate_graph_for_repo(GraphStore& graph, std::string_view slug, sqlite::Database& scip) {
  graph.replace_repo_packages(slug, read_repo_packages(scip));
}

void clear_graph_edges_for_repo(GraphStore& graph, std::string_view slug) {
  graph.clear_outgoing_edges(slug);
}

}  // namespace dravik::graph
