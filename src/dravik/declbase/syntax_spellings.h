// The spellings the declaration store keeps: every syntax_symbols row filed
// under its spelling keys (symbols/spelling_index.h) in syntax_spellings, so
// that a name is found by reading a few rows of the snapshot's file rather
// than by an index built in memory from all of its rows (seconds on a large
// repository, paid by the first call on each new snapshot).
//
// The build keeps the table row by row with syntax_symbols; a snapshot
// written before the table existed has none and is read through the
// in-memory index instead. Database errors propagate; nothing here begins
// or ends a transaction.
#pragma once

#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/symbols/spelling_index.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::declbase {

// Whether `db` keeps the spellings of its syntax declarations.
bool has_syntax_spellings(sqlite::Database& db);

// Files symbol rows under their keys, through the connection it was made
// with (in that connection's open transaction, if any).
class SpellingWriter {
 public:
  explicit SpellingWriter(sqlite::Database& db);

  void add(const syntax::SyntaxSymbol& symbol, std::string_view file_path);
  // Removes the filings of every symbol row `file_path` holds now.
  void remove_file(std::string_view file_path);

 private:
  sqlite::Statement insert_;
  sqlite::Statement remove_;
  sqlite::Statement rows_of_file_;
};

// Files every symbol row of `db` anew (REQUIRES: syntax_spellings exists and
// is empty), in key order.
void write_all_spellings(sqlite::Database& db);

// symbols::find_spelled over the stored spellings of `db`, with the hits in
// the order the syntax name map of all rows (syntax_name_map.h) gives them.
// REQUIRES: has_syntax_spellings(db).
symbols::SpelledHits find_stored_spellings(sqlite::Database& db, std::string_view query);

}  // namespace dravik::declbase
