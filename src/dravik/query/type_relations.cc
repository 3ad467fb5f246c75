#include "dravik/query/type_relations.h"

#include <unordered_map>

#include "dravik/symbols/database_path.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/unpacker/decode_relationships.h"

namespace dravik::query {
namespace {

// Implemented symbol -> its implementations.
using Implementations = std::unordered_map<std::string, std::vector<std::string>>;

Implementations build_implementations(sqlite::Database& conn) {
  Implementations out;
  auto rows = conn.prepare(
      "SELECT symbol, relationships FROM global_symbols "
      "WHERE relationships IS NOT NULL AND length(relationships) > 0 ORDER BY id");
  while (rows.step()) {
    const std::string symbol = rows.column_text(0);
    for (const auto& rel : unpacker::decode_relationships(rows.column_blob(1))) {
      if (rel.is_implementation && rel.symbol != symbol) out[rel.symbol].push_back(symbol);
    }
  }
  return out;
}

symbols::PathCache<Implementations>& implementation_cache() {
  static symbols::PathCache<Implementations> cache(64);
  return cache;
}

}  // namespace

std::vector<std::string> supertypes(sqlite::Database& conn, std::string_view symbol) {
  auto row = conn.prepare(
      "SELECT relationships FROM global_symbols WHERE symbol = ? AND relationships IS NOT NULL "
      "AND length(relationships) > 0");
  row.bind_all(symbol);
  std::vector<std::string> out;
  if (!row.step()) return out;
  for (const auto& rel : unpacker::decode_relationships(row.column_blob(0))) {
    if (rel.is_implementation && rel.symbol != symbol) out.push_back(rel.symbol);
  }
  return out;
}

std::vector<std::string> subtypes(sqlite::Database& conn, std::string_view symbol) {
  auto index = implementation_cache().get_or_build(symbols::main_database_path(conn),
                                                   [&] { return build_implementations(conn); });
  auto found = index->find(std::string(symbol));
  return found == index->end() ? std::vector<std::string>{} : found->second;
}

}  // namespace dravik::query
