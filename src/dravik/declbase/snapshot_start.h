// When a build may start from a copy of the previous snapshot instead of an
// empty database, and the rows such a copy must lose.
//
// Every function works through the caller's connection, inside whatever
// transaction the caller holds; database errors propagate. One thread at a
// time. Private to the declbase unit.
#pragma once

#include <string_view>
#include <unordered_set>

#include "dravik/base/sqlite.h"

namespace dravik::declbase::detail {

// Whether a build may start from a copy of `previous`: its snapshot row has
// this build's FORMAT_VERSION, its syntax tables and indexes are declared
// exactly as this build declares them, and each other table is a record of
// a SCIP attempt (dravik_scip_inputs, dravik_scip_failure) or, with
// `keep_other_tables`, anything at all.
bool can_start_from(sqlite::Database& previous, bool keep_other_tables);

// Drops the records of a SCIP attempt that a copied snapshot may carry; the
// run writes its own when it has any.
void drop_scip_records(sqlite::Database& copy);

// Deletes the syntax_files row, the syntax_symbols rows and their spellings
// of every stored path outside `kept`.
void delete_rows_except(sqlite::Database& copy, const std::unordered_set<std::string_view>& kept);

}  // namespace dravik::declbase::detail
