/*
 * Lets a converted SCIP database answer spelling lookups from two stored tables instead of
 * building the name map. write_scip_spellings visits the resolvable symbols grouped by leaf name.
 * It files each symbol under its spelling keys with a running position and a role, and inserts the
 * rows of both tables sorted by key. find_stored_scip_spellings reads back the rows for each query
 * key and builds one Candidate per position. It passes the resulting buckets to find_spelled, with
 * the stored position standing in for SpellingIndex's order.
 */
#include "dravik/symbols/scip_spellings.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/scip_name_map.h"

namespace dravik::symbols {
namespace {

// scip_spellings.role: how the spelling index files a symbol.
enum Role : int { kDeclaration = 0, kModule = 1, kFileNamespace = 2 };

// A file's namespace also counts as a module (spelling_role sets file_namespace only when module
// is set), so it is tested first to keep its own role.
Role role_of(const SpellingKeys& spelled) {
  if (spelled.file_namespace) return kFileNamespace;
  return spelled.module ? kModule : kDeclaration;
}

// The candidates of one leaf name, in the map's order, with their row ids.
struct Named {
  std::string name;
  std::vector<std::pair<Candidate, std::int64_t>> candidates;
};

// Groups the visited symbols by leaf name, keeping each name at its first appearance and its
// candidates in visit order, so positions count names and then each name's candidates, as the
// SpellingIndex constructor does.
std::vector<Named> names_in_map_order(sqlite::Database& db) {
  std::vector<Named> names;
  std::unordered_map<std::string, std::size_t> at;
  for_each_resolvable_symbol(
      db, [&](std::int64_t id, const std::string& name, Candidate candidate) {
        // A new name gets the next index; a repeated name finds the slot it already has.
        auto [slot, added] = at.try_emplace(name, names.size());
        if (added) names.push_back(Named{name, {}});
        names[slot->second].candidates.emplace_back(std::move(candidate), id);
      });
  return names;
}

}  // namespace

bool has_scip_spellings(sqlite::Database& db) { return sqlite::has_table(db, "scip_spellings"); }

void write_scip_spellings(sqlite::Database& db) {
  // Without converted tables, or with the names already written, nothing is written, so a second
  // call does nothing.
  if (!sqlite::has_table(db, "global_symbols") || has_scip_spellings(db)) return;
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t, int>> filed;
  std::vector<std::pair<std::string, std::int64_t>> named;
  // Counts only candidates that have keys, as the SpellingIndex constructor advances its order
  // only for those; a stored position therefore equals that index's order.
  std::int64_t position = 0;
  for (const Named& entry : names_in_map_order(db)) {
    for (const auto& [candidate, id] : entry.candidates) {
      // Every resolvable symbol gets a name row, including those the spelling index never files.
      named.emplace_back(entry.name, id);
      const SpellingKeys spelled = spelling_keys(candidate, entry.name);
      if (spelled.keys.empty()) continue;
      for (const std::string& key : spelled.keys) {
        // Each key row of one candidate shares its position; spelling_keys keeps keys distinct, so
        // (spelling, position) stays unique.
        filed.emplace_back(key, position, id, role_of(spelled));
      }
      ++position;
    }
  }
  // In key order each insert appends to the table's tree.
  std::sort(filed.begin(), filed.end());
  std::sort(named.begin(), named.end());
  db.exec(
      "CREATE TABLE scip_spellings (spelling TEXT NOT NULL, position INTEGER NOT NULL, "
      "symbol_id INTEGER NOT NULL, role INTEGER NOT NULL, PRIMARY KEY (spelling, position)) "
      "WITHOUT ROWID;"
      "CREATE TABLE scip_names (name TEXT NOT NULL, symbol_id INTEGER NOT NULL, "
      "PRIMARY KEY (name, symbol_id)) WITHOUT ROWID");
  // One prepared statement serves every row: bind, step, then reset before the next bind.
  sqlite::Statement insert = db.prepare("INSERT INTO scip_spellings VALUES (?, ?, ?, ?)");
  for (const auto& [key, at, id, role] : filed) {
    insert.bind_all(key, at, id, role);
    insert.step();
    insert.reset();
  }
  sqlite::Statement insert_name = db.prepare("INSERT INTO scip_names VALUES (?, ?)");
  for (const auto& [name, id] : named) {
    insert_name.bind_all(name, id);
    insert_name.step();
    insert_name.reset();
  }
}

SpelledHits find_stored_scip_spellings(sqlite::Database& db, std::string_view query) {
  sqlite::Statement filed = db.prepare(
      "SELECT sp.position, sp.role, g.symbol FROM scip_spellings sp "
      "JOIN global_symbols g ON g.id = sp.symbol_id WHERE sp.spelling = ?");
  SpelledHits found;
  // The candidate built for each position, so a symbol found under two query keys is one pointer,
  // which find_spelled's seen set dedups; a deque keeps those pointers valid as it grows.
  std::unordered_map<std::int64_t, const Candidate*> at_position;
  SpellingBuckets buckets;
  for (const std::string& key : query_keys(query)) {
    std::vector<SpellingEntry>& bucket = buckets[key];
    filed.bind_text(1, key);
    while (filed.step()) {
      const std::int64_t position = filed.column_int64(0);
      const Candidate*& candidate = at_position[position];
      if (candidate == nullptr) {
        std::string symbol = filed.column_text(2);
        const std::optional<ParsedSymbol> parsed = parse_symbol(symbol);
        if (!parsed) continue;  // written from a parsed symbol: never so
        candidate = &found.candidates.emplace_back(Candidate{.symbol = std::move(symbol),
                                                             .dotted_path = parsed->dotted_path(),
                                                             .kind = parsed->kind});
      }
      const int role = static_cast<int>(filed.column_int64(1));
      // Both module roles read as a module; only kFileNamespace sets file_namespace; the position
      // becomes the entry's order.
      bucket.push_back(SpellingEntry{candidate, role != kDeclaration, role == kFileNamespace,
                                     static_cast<std::size_t>(position)});
    }
    // Reset so the statement can be bound to the next key.
    filed.reset();
  }
  found.hits = find_spelled(query, buckets);
  return found;
}

std::vector<std::string> stored_scip_symbols_named(sqlite::Database& db, std::string_view name) {
  sqlite::Statement rows = db.prepare(
      "SELECT g.symbol FROM scip_names n JOIN global_symbols g ON g.id = n.symbol_id "
      "WHERE n.name = ? ORDER BY g.symbol");
  // A name with no rows yields an empty vector.
  rows.bind_text(1, name);
  std::vector<std::string> symbols;
  while (rows.step()) symbols.push_back(rows.column_text(0));
  return symbols;
}

}  // namespace dravik::symbols
