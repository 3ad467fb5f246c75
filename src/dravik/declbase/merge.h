// The merge of a built syntax database into the converted SCIP database of
// the same run.
#pragma once

#include <filesystem>

#include "dravik/base/sqlite.h"

namespace dravik::declbase {

// Copies every syntax_files, syntax_symbols and syntax_spellings row (the
// spellings made anew where the source keeps none) of the database at
// `syntax_db` into `conn`'s database in one transaction, creating the syntax
// schema there first when syntax_files is absent. The converter's tables are
// never touched. The source is attached as "syntax_scratch" and detached
// again on every path; on any failure the transaction is rolled back before
// the detach, so nothing is copied, and the original error propagates (a
// detach failure never replaces it). Sets a 5000 ms busy timeout on `conn`,
// which stays in force.
// REQUIRES: no transaction is open on `conn`.
void copy_syntax_tables(const std::filesystem::path& syntax_db, sqlite::Database& conn);

}  // namespace dravik::declbase
