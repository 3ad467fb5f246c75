// A minimal converted-SCIP database for tests: a global_symbols table holding
// the given symbol strings in row order, and an empty mentions table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::symbols::testing {

inline void fill_global_symbols(sqlite::Database& db, const std::vector<std::string>& symbols) {
  db.exec(
      "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT NOT NULL UNIQUE);"
      "CREATE TABLE mentions (chunk_id INTEGER NOT NULL, symbol_id INTEGER NOT NULL,"
      " role INTEGER NOT NULL)");
  sqlite::Statement insert = db.prepare("INSERT INTO global_symbols (symbol) VALUES (?)");
  for (const std::string& symbol : symbols) {
    insert.reset();
    insert.bind_text(1, symbol);
    insert.step();
  }
}

inline sqlite::Database symbol_db(const std::filesystem::path& path,
                                  const std::vector<std::string>& symbols) {
  sqlite::Database db = sqlite::Database::open(path);
  fill_global_symbols(db, symbols);
  return db;
}

}  // namespace dravik::symbols::testing
