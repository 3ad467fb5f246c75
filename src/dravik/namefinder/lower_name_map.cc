/*
 * Builds and caches a lower-cased copy of a database's name map. Names that differ only in case
 * merge under one key, and the cache is keyed by the database's file path.
 */
#include "dravik/namefinder/lower_name_map.h"

#include "dravik/base/text.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/symbols/scip_name_map.h"

namespace dravik::namefinder {
namespace {

symbols::PathCache<symbols::NameMap>& lower_maps() {
  // The function-local static is created once, thread-safely, on first use.
  static symbols::PathCache<symbols::NameMap> cache(LOWER_MAP_CACHE_MAX_SIZE);
  return cache;
}

}  // namespace

symbols::NameMap build_lower_map(const symbols::NameMap& names) {
  symbols::NameMap lowered;
  for (const auto& [name, candidates] : names.entries()) {
    const std::string key = text::lower(name);
    // Names that differ only in case land on the same key, so their candidate lists are appended
    // in map order.
    for (const symbols::Candidate& candidate : candidates) lowered.append(key, candidate);
  }
  return lowered;
}

std::shared_ptr<const symbols::NameMap> lower_map(sqlite::Database& conn) {
  // The build runs only on a cache miss, and it reads the name map through the same connection.
  return lower_maps().get_or_build(symbols::main_database_path(conn),
                                   [&] { return build_lower_map(*symbols::name_map(conn)); });
}

}  // namespace dravik::namefinder
