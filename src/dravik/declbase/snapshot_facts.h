// Reading the facts of one published snapshot.
//
// A snapshot with the dravik_snapshot table is read through its singleton
// row and fails closed when the row cannot be trusted. A legacy snapshot
// (no such table) gets its SCIP flags derived from the converter's tables;
// those facts are cached per database file name for the life of the process
// in a shared cache of LEGACY_FACTS_CACHE_MAX_SIZE entries (least recently
// used evicted), whose single operations are thread-safe. No lock spans a
// lookup, the derivation and the store: two threads that miss at once both
// derive and the later store wins.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/facts.h"

namespace dravik::declbase {

inline constexpr std::size_t LEGACY_FACTS_CACHE_MAX_SIZE = 64;

// Only reads through `conn`. Throws SnapshotCorruptionError "dravik_snapshot
// table exists but has no singleton row", "dravik_snapshot row is missing
// required fields" or "dravik_snapshot.syntax_counts is malformed: <detail>";
// database errors and failures of the legacy derivation propagate (and
// nothing is cached then).
SnapshotFacts read_snapshot_facts(sqlite::Database& conn);

namespace detail {

// An LRU map from database file name to derived facts. Every member
// function is indivisible with respect to the others.
class LegacyFactsCache {
 public:
  explicit LegacyFactsCache(std::size_t capacity) : capacity_(capacity) {}

  // The cached facts of `path`, which becomes the most recently used.
  std::optional<SnapshotFacts> lookup(const std::string& path);
  // Stores (or replaces) the facts of `path` as the most recently used and
  // evicts the least recently used entries beyond the capacity.
  void store(const std::string& path, const SnapshotFacts& facts);

 private:
  using Entry = std::pair<std::string, SnapshotFacts>;
  std::mutex mutex_;
  std::size_t capacity_;
  std::list<Entry> order_;  // least recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The stored counts decoded: a JSON object holding the five state members
// (others ignored), each an integer, a boolean, a float (truncated) or a
// decimal text. Throws SnapshotCorruptionError "dravik_snapshot.syntax_counts
// is malformed: ..." for anything else, NULL and values outside int64
// included.
CoverageCounts decode_stored_counts(const std::optional<std::string>& stored);

// The file name of `conn`'s main database; "" for in-memory and temporary
// databases.
std::string conn_db_path(sqlite::Database& conn);

}  // namespace detail
}  // namespace dravik::declbase
