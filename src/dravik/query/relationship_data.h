// Whether a converted SCIP database carries symbol relationship data (the
// input of type-hierarchy questions), published as a snapshot's type
// capability.
#pragma once

#include "dravik/base/sqlite.h"

namespace dravik::query {

// True when some global symbol of `conn`'s database has a non-empty
// relationships payload. The converter leaves that column NULL, so its output
// alone answers false. Database errors (no global_symbols table) propagate.
// REQUIRES: `conn` is open on a converted SCIP database.
bool relationship_data_present(sqlite::Database& conn);

}  // namespace dravik::query
