// Which symbol a place in a file means, for the tools that take a position
// (path and line, and maybe a character) instead of a name: searchCode
// hands agents places, not symbols. Also a name narrowed to a file, or to a
// line of it ("this name, in this file").
//
// Where SCIP indexed the file, the occurrences on the line answer (the one
// under the character; without a character, a definition before a use).
// Otherwise a declaration of the syntax baseline on that line answers, and
// failing that the name written there in the working tree is resolved as a
// name. Reads through the caller's connection and the file in the working
// tree; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/query/source_range.h"
#include "dravik/server/symbol_resolution.h"

namespace dravik::server {

// The symbols at `query`'s position, the one it points at first. Throws
// ToolInputError when the line holds none.
// REQUIRES: query.is_position().
Resolution resolve_position(sqlite::Database& db, const RepoSnapshot& snapshot,
                            const SymbolQuery& query);

// The symbols `query`'s name means in its file: on its line, the symbol
// where the name is written there (as resolve_position); otherwise the
// matches of the name that the file declares or SCIP records a use of, or,
// failing those, the symbols local to the file defined under that name.
// Throws ToolInputError when there are none.
// REQUIRES: !query.is_position() and query.path is not empty.
Resolution resolve_in_file(sqlite::Database& db, const RepoSnapshot& snapshot,
                           const SymbolQuery& query);

// The SCIP symbol that `path` defines at the start of `range` (a global one,
// or one local to the file, which the match then calls `name`); nullopt when
// SCIP defines nothing there or has no document `path`.
std::optional<SymbolMatch> scip_definition_at(sqlite::Database& db, const std::string& path,
                                              const query::SourceRange& range,
                                              const std::string& name);

}  // namespace dravik::server
