/*
 * Reads the facts of one published snapshot from an open SQLite connection, choosing the path by
 * whether a dravik_snapshot table exists. The new format takes them from the singleton row,
 * checking the four text fields for NULL and decoding the JSON syntax counts through
 * decode_stored_counts, which turns any ValueError into SnapshotCorruptionError. The legacy path
 * derives SCIP flags from scip_capability_facts and keeps them in a process-wide LRU cache keyed
 * by the main database file name. Unnamed databases bypass that cache.
 */
#include "dravik/declbase/snapshot_facts.h"

#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "dravik/base/text.h"
#include "dravik/declbase/column_values.h"
#include "dravik/declbase/coverage.h"
#include "dravik/declbase/errors.h"

namespace dravik::declbase {

namespace detail {

// Splicing the found node to the list's tail makes it the most recently used without invalidating
// the iterator held in index_; the facts are returned as a copy made while the lock is held.
std::optional<SnapshotFacts> LegacyFactsCache::lookup(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(path);
  if (found == index_.end()) return std::nullopt;
  order_.splice(order_.end(), order_, found->second);
  return found->second->second;
}

// Both branches leave `path` at the tail. The loop then evicts from the head, erasing the index
// entry before pop_front because the key it reads lives in the node being removed. With capacity 2
// and entries a, b, storing c evicts a.
void LegacyFactsCache::store(const std::string& path, const SnapshotFacts& facts) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(path);
  if (found != index_.end()) {
    found->second->second = facts;
    order_.splice(order_.end(), order_, found->second);
  } else {
    order_.emplace_back(path, facts);
    index_.emplace(path, std::prev(order_.end()));
  }
  while (order_.size() > capacity_) {
    index_.erase(order_.front().first);
    order_.pop_front();
  }
}

namespace {

// One stored count as an integer; throws ValueError when it is none.
std::int64_t count_value(const nlohmann::json& value) {
  // Booleans count as 1 or 0, and unsigned values above INT64_MAX are rejected rather than
  // wrapped.
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      std::uint64_t count = value.get<std::uint64_t>();
      if (count > static_cast<std::uint64_t>(INT64_MAX)) {
        throw ValueError("count " + std::to_string(count) + " is out of range");
      }
      return static_cast<std::int64_t>(count);
    }
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_float: {
      // Truncation is toward zero, so 3.9 gives 3 and -2.5 gives -2; NaN and infinities fail the
      // range test below because every comparison with NaN is false.
      double count = std::trunc(value.get<double>());
      // [-2^63, 2^63): the doubles that convert to int64 without wrapping.
      if (!(count >= -9223372036854775808.0 && count < 9223372036854775808.0)) {
        throw ValueError("count " + value.dump() + " is out of range");
      }
      return static_cast<std::int64_t>(count);
    }
    case nlohmann::json::value_t::string: {
      std::optional<std::int64_t> count = text::parse_int(value.get<std::string>());
      if (!count) {
        throw ValueError("invalid literal for int() with base 10: " +
                         text::quoted(value.get<std::string>()));
      }
      return *count;
    }
    default:
      throw ValueError(std::string("count must be a number, not ") + value.type_name());
  }
}

// Extra members are ignored and a missing one fails; nlohmann parse errors are rethrown as
// ValueError so decode_stored_counts wraps every decoding failure the same way.
CoverageCounts decode_counts(const std::string& stored) {
  nlohmann::json counts;
  try {
    counts = nlohmann::json::parse(stored);
  } catch (const nlohmann::json::exception& e) {
    throw ValueError(e.what());
  }
  if (!counts.is_object()) throw ValueError("syntax_counts is not a JSON object");
  CoverageCounts result;
  for (syntax::ParseState state : syntax::PARSE_STATES) {
    const std::string key(syntax::text(state));
    auto found = counts.find(key);
    if (found == counts.end()) throw ValueError("missing member " + key);
    count_of(result, state) = count_value(*found);
  }
  return result;
}

SnapshotFacts read_new_format_facts(sqlite::Database& conn) {
  sqlite::Statement stmt = conn.prepare(
      "SELECT generation, commit_sha, source_hash, scip_state, scip_outlines, scip_definitions, "
      "scip_references, scip_calls, scip_types, syntax_counts FROM dravik_snapshot "
      "WHERE singleton = 1");
  if (!stmt.step()) {
    throw SnapshotCorruptionError("dravik_snapshot table exists but has no singleton row");
  }
  // Only the first four columns must be non-NULL; syntax_counts gets its own NULL check in
  // decode_stored_counts.
  for (int column = 0; column < 4; ++column) {
    if (stmt.column_is_null(column)) {
      throw SnapshotCorruptionError("dravik_snapshot row is missing required fields");
    }
  }
  CoverageCounts counts = decode_stored_counts(optional_text(stmt, 9));
  // The braced list follows the member order of SnapshotFacts: the four texts, the counts, then
  // the five SCIP flags, each true for any nonzero integer.
  return {stmt.column_text(0),
          stmt.column_text(1),
          stmt.column_text(2),
          stmt.column_text(3),
          counts,
          stmt.column_int64(4) != 0,
          stmt.column_int64(5) != 0,
          stmt.column_int64(6) != 0,
          stmt.column_int64(7) != 0,
          stmt.column_int64(8) != 0};
}

// A function-local static is constructed once, thread-safely, and lives for the rest of the
// process.
LegacyFactsCache& legacy_facts_cache() {
  static LegacyFactsCache cache(LEGACY_FACTS_CACHE_MAX_SIZE);
  return cache;
}

SnapshotFacts legacy_snapshot_facts(sqlite::Database& conn) {
  std::string path = conn_db_path(conn);
  // An empty path means an in-memory or temporary database, which cannot be told apart by name, so
  // it is neither looked up nor stored.
  if (!path.empty()) {
    if (std::optional<SnapshotFacts> cached = legacy_facts_cache().lookup(path)) return *cached;
  }
  ScipCapabilities scip = scip_capability_facts(conn);
  SnapshotFacts facts{std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      "legacy",
                      std::nullopt,
                      !scip.outline_paths.empty(),
                      !scip.definition_paths.empty(),
                      scip.has_references,
                      scip.has_calls,
                      scip.has_types};
  // Nothing is stored when scip_capability_facts throws, so a failed derivation is retried on the
  // next call.
  if (!path.empty()) legacy_facts_cache().store(path, facts);
  return facts;
}

}  // namespace

CoverageCounts decode_stored_counts(const std::optional<std::string>& stored) {
  try {
    // A NULL column becomes a ValueError so it reaches the same wrapping as a malformed text.
    if (!stored) throw ValueError("syntax_counts is NULL");
    return decode_counts(*stored);
  } catch (const ValueError& e) {
    raise_from_current(SnapshotCorruptionError(
        std::string("dravik_snapshot.syntax_counts is malformed: ") + e.what()));
  }
}

std::string conn_db_path(sqlite::Database& conn) {
  sqlite::Statement stmt = conn.prepare("PRAGMA database_list");
  return stmt.step() ? stmt.column_text(2) : std::string();
}

}  // namespace detail

SnapshotFacts read_snapshot_facts(sqlite::Database& conn) {
  if (sqlite::has_table(conn, "dravik_snapshot")) return detail::read_new_format_facts(conn);
  return detail::legacy_snapshot_facts(conn);
}

}  // namespace dravik::declbase
