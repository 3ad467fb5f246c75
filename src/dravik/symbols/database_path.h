// The key under which values derived from a database are cached.
#pragma once

#include <string>

#include "dravik/base/sqlite.h"

namespace dravik::symbols {

// The file path of `conn`'s main database ("PRAGMA database_list", third
// column of its first row); empty for an in-memory or temporary database.
std::string main_database_path(sqlite::Database& conn);

}  // namespace dravik::symbols
