// The lower-case name map of a converted SCIP database: the short-name map
// re-keyed by the full Unicode lower-casing of each name, the lists of names
// that differ only in case concatenated in map order. Candidates keep their
// case. Built once per database file and kept in a process-wide cache of 64
// maps; thread-safe.
#pragma once

#include <cstddef>
#include <memory>

#include "dravik/base/sqlite.h"
#include "dravik/symbols/name_map.h"

namespace dravik::namefinder {

inline constexpr std::size_t LOWER_MAP_CACHE_MAX_SIZE = 64;

// Re-keys `names` by lower-cased name. Pure.
symbols::NameMap build_lower_map(const symbols::NameMap& names);

// The cached lower-case map of `conn`'s database (never cached for an
// in-memory or temporary database). Shared with the cache and valid after
// eviction. Database errors propagate and cache nothing.
std::shared_ptr<const symbols::NameMap> lower_map(sqlite::Database& conn);

}  // namespace dravik::namefinder
