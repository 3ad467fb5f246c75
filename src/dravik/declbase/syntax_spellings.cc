/*
 * Files syntax symbol rows under their spelling keys in syntax_spellings and answers name queries
 * from that table. Keys come from symbols::spelling_keys applied to a candidate built from a row's
 * symbol, qualified name, kind and path, so add, remove_file and write_all_spellings derive the
 * same keys for one row. remove_file therefore has to run while the file's symbol rows are still
 * in syntax_symbols. find_stored_spellings reads the rows filed under each query key, rebuilds
 * their candidates with full locations, sorts them into the name map's order and hands the
 * resulting buckets to symbols::find_spelled.
 */
#include "dravik/declbase/syntax_spellings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "dravik/declbase/syntax_rows.h"

namespace dravik::declbase {
namespace {

// Every candidate made here has source "syntax", and the qualified name becomes its dotted path.
symbols::Candidate syntax_candidate(std::string symbol, std::string qualified_name,
                                    symbols::DescriptorKind kind, symbols::Location location) {
  return {.symbol = std::move(symbol),
          .dotted_path = std::move(qualified_name),
          .kind = kind,
          .source = "syntax",
          .location = std::move(location)};
}

// The keys a row is filed under; only its path counts of its location.
std::vector<std::string> keys_of(const std::string& symbol, const std::string& name,
                                 const std::string& qualified_name, symbols::DescriptorKind kind,
                                 std::string_view file_path) {
  // The location is built from the path alone. A live SyntaxSymbol and a stored row therefore give
  // identical keys, which lets remove_file delete exactly what add inserted.
  const symbols::Candidate candidate = syntax_candidate(
      symbol, qualified_name, kind, symbols::Location{.path = std::string(file_path)});
  return symbols::spelling_keys(candidate, name).keys;
}

// Where the syntax name map puts a row: its name's first row, then the row
// itself, each by path and then by row id.
struct MapPlace {
  std::string first_path;
  std::int64_t first_rowid;
  std::string path;
  std::int64_t rowid;

  // The defaulted comparison goes member by member in declaration order: first path, first rowid,
  // path, rowid. So rows named "f" whose first row is ("a.py", 3) all sort before rows named "g"
  // first seen at ("b.py", 1), whatever their own paths are.
  auto operator<=>(const MapPlace&) const = default;
};

}  // namespace

bool has_syntax_spellings(sqlite::Database& db) {
  return sqlite::has_table(db, "syntax_spellings");
}

// All three statements are prepared once on db and reused for every call.
SpellingWriter::SpellingWriter(sqlite::Database& db)
    : insert_(db.prepare("INSERT INTO syntax_spellings (spelling, symbol) VALUES (?, ?)")),
      remove_(db.prepare("DELETE FROM syntax_spellings WHERE spelling = ? AND symbol = ?")),
      rows_of_file_(db.prepare(
          "SELECT symbol, name, qualified_name, kind FROM syntax_symbols WHERE file_path = ?")) {}

// One insert is made per key, each pairing that key with the symbol.
void SpellingWriter::add(const syntax::SyntaxSymbol& symbol, std::string_view file_path) {
  for (const std::string& key :
       keys_of(symbol.symbol, symbol.name, symbol.qualified_name, symbol.kind, file_path)) {
    insert_.bind_all(key, symbol.symbol);
    insert_.step();
    insert_.reset();
  }
}

// The file's current rows are read back, and each row's keys are recomputed to delete its filings
// one by one.
void SpellingWriter::remove_file(std::string_view file_path) {
  rows_of_file_.bind_text(1, file_path);
  while (rows_of_file_.step()) {
    const std::string symbol = rows_of_file_.column_text(0);
    for (const std::string& key :
         keys_of(symbol, rows_of_file_.column_text(1), rows_of_file_.column_text(2),
                 detail::kind_from_text(rows_of_file_.column_text(3)), file_path)) {
      remove_.bind_all(key, symbol);
      remove_.step();
      remove_.reset();
    }
  }
  // The reset releases the read statement for the next file.
  rows_of_file_.reset();
}

void write_all_spellings(sqlite::Database& db) {
  std::vector<std::pair<std::string, std::string>> filed;  // key, symbol
  {
    // The reading statement lives in this block, so it is finished before the inserts begin.
    sqlite::Statement rows =
        db.prepare("SELECT symbol, name, qualified_name, kind, file_path FROM syntax_symbols");
    while (rows.step()) {
      std::string symbol = rows.column_text(0);
      for (std::string& key :
           keys_of(symbol, rows.column_text(1), rows.column_text(2),
                   detail::kind_from_text(rows.column_text(3)), rows.column_text(4))) {
        // The symbol is copied rather than moved because one row can be filed under several keys.
        filed.emplace_back(std::move(key), symbol);
      }
    }
  }
  // In key order each insert appends to the table's tree.
  std::sort(filed.begin(), filed.end());
  sqlite::Statement insert =
      db.prepare("INSERT INTO syntax_spellings (spelling, symbol) VALUES (?, ?)");
  for (const auto& [key, symbol] : filed) {
    insert.bind_all(key, symbol);
    insert.step();
    insert.reset();
  }
}

symbols::SpelledHits find_stored_spellings(sqlite::Database& db, std::string_view query) {
  const std::vector<std::string> keys = symbols::query_keys(query);
  // The join yields the full symbol row for every symbol filed under the bound spelling.
  sqlite::Statement filed = db.prepare(
      "SELECT sy.symbol, sy.name, sy.qualified_name, sy.kind, sy.file_path, "
      "sy.selection_start_line, sy.selection_start_character, sy.selection_end_line, "
      "sy.selection_end_character, sy.rowid FROM syntax_spellings sp "
      "JOIN syntax_symbols sy ON sy.symbol = sp.symbol WHERE sp.spelling = ?");
  // This query finds a name's first row by path and then rowid, which is the row that places the
  // name in the syntax name map.
  sqlite::Statement first_of_name = db.prepare(
      "SELECT file_path, rowid FROM syntax_symbols WHERE name = ? "
      "ORDER BY file_path, rowid LIMIT 1");

  symbols::SpelledHits found;
  struct Filed {
    const symbols::Candidate* candidate;
    symbols::SpellingKeys spelled;
    MapPlace place;
  };
  std::vector<Filed> rows;
  // Each symbol yields one candidate even when several query keys find it. Later keys are only
  // added to its existing row.
  std::unordered_map<std::string, std::size_t> seen;  // symbol -> its row
  // The first row of each name is cached, so each name is looked up at most once per query.
  std::unordered_map<std::string, std::pair<std::string, std::int64_t>> first_rows;
  auto line = [&](int column) { return static_cast<int>(filed.column_int64(column)); };
  for (const std::string& key : keys) {
    filed.bind_text(1, key);
    while (filed.step()) {
      std::string symbol = filed.column_text(0);
      // Only the keys asked for count: a row is filed under those it is
      // read under.
      if (auto known = seen.find(symbol); known != seen.end()) {
        rows[known->second].spelled.keys.push_back(key);
        continue;
      }
      seen.emplace(symbol, rows.size());
      const std::string name = filed.column_text(1);
      auto first = first_rows.find(name);
      if (first == first_rows.end()) {
        first_of_name.bind_text(1, name);
        // The step is never empty here, because the joined row itself has this name.
        first_of_name.step();
        first = first_rows
                    .emplace(name, std::make_pair(first_of_name.column_text(0),
                                                  first_of_name.column_int64(1)))
                    .first;
        first_of_name.reset();
      }
      const symbols::Candidate& candidate = found.candidates.emplace_back(syntax_candidate(
          symbol, filed.column_text(2), detail::kind_from_text(filed.column_text(3)),
          symbols::Location{.path = filed.column_text(4),
                            .start_line = line(5),
                            .start_character = line(6),
                            .end_line = line(7),
                            .end_character = line(8)}));
      // The role's module and file namespace are carried into every bucket entry of this row
      // below.
      symbols::SpellingKeys spelled = symbols::spelling_role(candidate, name);
      spelled.keys.push_back(key);
      rows.push_back(Filed{&candidate, std::move(spelled),
                           MapPlace{first->second.first, first->second.second,
                                    candidate.location->path, filed.column_int64(9)}});
    }
    filed.reset();
  }

  // Sorting by MapPlace puts the rows in the order the syntax name map of all rows gives them.
  std::sort(rows.begin(), rows.end(),
            [](const Filed& a, const Filed& b) { return a.place < b.place; });
  symbols::SpellingBuckets buckets;
  // order is the row's rank after the sort, and it is stored with each of the row's bucket
  // entries.
  for (std::size_t order = 0; order < rows.size(); ++order) {
    const Filed& row = rows[order];
    for (const std::string& key : row.spelled.keys) {
      buckets[key].push_back(symbols::SpellingEntry{row.candidate, row.spelled.module,
                                                    row.spelled.file_namespace, order});
    }
  }
  found.hits = symbols::find_spelled(query, buckets);
  return found;
}

}  // namespace dravik::declbase
