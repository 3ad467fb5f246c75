// The short-name map of the syntax declarations of a snapshot: every row of
// syntax_symbols under its name, keys and lists in the order the rows are
// read. Each candidate holds the symbol id, the qualified name as dotted
// path, the kind, the source "syntax" and the location of the declared name.
//
// A published snapshot never changes, so a map is built once per database
// file and kept in a process-wide cache of 64 maps (two per file at most:
// all rows, and the rows of files without SCIP definitions), like the SCIP
// name map. Thread-safe; a map handed out stays valid after eviction.
// Database errors and ValueError for a stored kind that is no
// DescriptorKind propagate, and nothing is cached from a failed build.
#pragma once

#include <memory>

#include "dravik/base/sqlite.h"
#include "dravik/symbols/name_map.h"

namespace dravik::declbase {

struct SyntaxMapOptions {
  // true: only declarations of files without SCIP definition coverage.
  bool uncovered_only = true;
};

// The cached map of `conn`'s database (built afresh for an in-memory one).
// REQUIRES: the database carries the syntax tables.
std::shared_ptr<const symbols::NameMap> syntax_name_map(sqlite::Database& conn,
                                                        SyntaxMapOptions options);

}  // namespace dravik::declbase
