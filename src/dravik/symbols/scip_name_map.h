// The short-name map of a converted SCIP database: every resolvable global
// symbol (any kind but PARAMETER and TYPE_PARAMETER) under its leaf name, in
// symbol order. Built once per database file and kept in a process-wide cache
// of 64 maps; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dravik/base/sqlite.h"
#include "dravik/symbols/name_map.h"

namespace dravik::symbols {

inline constexpr std::size_t NAME_MAP_CACHE_MAX_SIZE = 64;

// The cached map of `conn`'s database, built on first use from
// for_each_resolvable_symbol. The map is shared with the cache and
// stays valid after eviction. Database errors propagate and cache nothing.
// REQUIRES: `conn` is open on a converted SCIP database.
std::shared_ptr<const NameMap> name_map(sqlite::Database& conn);

// Calls `visit` with the row id, leaf name and candidate of each resolvable
// global symbol of `conn`, in the map's order. Database errors propagate.
void for_each_resolvable_symbol(sqlite::Database& conn,
                                const std::function<void(std::int64_t id, const std::string& name,
                                                         Candidate candidate)>& visit);

// True when `kind` can be the target of a resolution.
bool is_resolvable(DescriptorKind kind);

// True when a SCIP symbol of leaf `name` and `kind` is a declaration a
// reader looks for: a resolvable kind, but no META symbol other than a
// module ("`pkg.mod`/__init__:"); the TypeScript indexer names variables
// local to a function with META symbols ("render0:").
bool is_declaration(std::string_view name, DescriptorKind kind);

}  // namespace dravik::symbols
