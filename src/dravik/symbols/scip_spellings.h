// The names a converted SCIP database keeps of its own symbols, written when
// a snapshot is published, so that the first lookup in a new process reads a
// few rows instead of building the name map of every global symbol
// (scip_name_map.h; seconds on a large repository):
//
//   scip_spellings (spelling, position, symbol_id, role): each symbol the
//     spelling index files (spelling_index.h) under each of its keys, at its
//     position in the name map, with its role;
//   scip_names (name, symbol_id): each resolvable symbol under its leaf name.
//
// Both cover exactly the rows of global_symbols, whose symbols nothing
// changes after conversion: a copy of the converted tables keeps them valid,
// and a database without them (made before they existed) is read through
// the built map instead. Database errors propagate; nothing here begins or
// ends a transaction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/symbols/spelling_index.h"

namespace dravik::symbols {

// Whether `db` keeps the names of its SCIP symbols.
bool has_scip_spellings(sqlite::Database& db);

// Writes both tables from global_symbols when `db` has converted tables but
// not the names yet; otherwise does nothing.
void write_scip_spellings(sqlite::Database& db);

// SpellingIndex(name_map(db)).find(query) over the stored spellings: the
// same hits in the same order.
// REQUIRES: has_scip_spellings(db).
SpelledHits find_stored_scip_spellings(sqlite::Database& db, std::string_view query);

// The symbols name_map(db) lists under `name`, in its order.
// REQUIRES: has_scip_spellings(db).
std::vector<std::string> stored_scip_symbols_named(sqlite::Database& db, std::string_view name);

}  // namespace dravik::symbols
