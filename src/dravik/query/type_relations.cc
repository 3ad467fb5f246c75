#include "dravik/query/type_relations.h"

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>

#include "dravik/symbols/database_path.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/unpacker/decode_relationships.h"

namespace dravik::query {
namespace {

// The most types derives_from() visits.
constexpr std::size_t kMaxAncestors = 256;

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

// The symbols `symbol`'s own relationships name as implemented, in the
// order the indexer recorded them.
std::vector<std::string> listed_supertypes(sqlite::Database& conn, std::string_view symbol) {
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

// Whether `implemented` does not name `symbol` as implemented in turn.
bool one_way(sqlite::Database& conn, std::string_view implemented, std::string_view symbol) {
  const std::vector<std::string> back = listed_supertypes(conn, implemented);
  return std::find(back.begin(), back.end(), symbol) == back.end();
}

// The type a member belongs to: "…/Outer#Inner#" of "…/Outer#Inner#run().";
// "" for a symbol that is no member of a type.
std::string_view owner_type(std::string_view member) {
  if (member.size() < 2) return {};
  const std::size_t hash = member.rfind('#', member.size() - 2);
  return hash == std::string_view::npos ? std::string_view{} : member.substr(0, hash + 1);
}

// Whether the type of the member `member` derives from that of `ancestor`.
// An indexer may record an override both ways (the overridden method names
// its overrides too): only the types tell which overrides which.
bool derives_from(sqlite::Database& conn, std::string_view member, std::string_view ancestor) {
  const std::string_view from = owner_type(member);
  const std::string_view to = owner_type(ancestor);
  if (from.empty() || to.empty() || from == to) return false;
  std::set<std::string> seen{std::string(from)};
  std::deque<std::string> next{std::string(from)};
  while (!next.empty() && seen.size() < kMaxAncestors) {
    const std::string type = std::move(next.front());
    next.pop_front();
    for (std::string& parent : listed_supertypes(conn, type)) {
      if (parent == to) return true;
      if (seen.insert(parent).second) next.push_back(std::move(parent));
    }
  }
  return false;
}

symbols::PathCache<Implementations>& implementation_cache() {
  static symbols::PathCache<Implementations> cache(64);
  return cache;
}

}  // namespace

std::vector<std::string> supertypes(sqlite::Database& conn, std::string_view symbol) {
  std::vector<std::string> out;
  for (std::string& related : listed_supertypes(conn, symbol)) {
    if (!one_way(conn, related, symbol) && !derives_from(conn, symbol, related)) continue;
    out.push_back(std::move(related));
  }
  return out;
}

std::vector<std::string> subtypes(sqlite::Database& conn, std::string_view symbol) {
  auto index = implementation_cache().get_or_build(symbols::main_database_path(conn),
                                                   [&] { return build_implementations(conn); });
  auto found = index->find(std::string(symbol));
  if (found == index->end()) return {};
  const std::vector<std::string> listed = listed_supertypes(conn, symbol);
  std::vector<std::string> out;
  for (const std::string& related : found->second) {
    const bool both_ways = std::find(listed.begin(), listed.end(), related) != listed.end();
    if (both_ways && !derives_from(conn, related, symbol)) continue;
    out.push_back(related);
  }
  return out;
}

}  // namespace dravik::query
