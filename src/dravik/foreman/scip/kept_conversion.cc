/*
 * Lets a run reuse the tables converted from a SCIP index by reading them out of a previous
 * snapshot. record_conversion_source stores, in a one-row table, the digest of the index a
 * database was converted from. kept_conversion reads that digest back, together with the
 * snapshot's file path. A caller can compare the digest with index_digest of the new index and,
 * when they are equal, call copy_converted_tables. That function copies the whole previous
 * database and then drops the declaration store's tables from the copy.
 */
#include "dravik/foreman/scip/kept_conversion.h"

#include "dravik/base/hash.h"
#include "dravik/declbase/source_file.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

namespace {

// The primary key, together with CHECK singleton = 1, allows at most one row, so INSERT OR REPLACE
// overwrites the digest.
constexpr const char* SOURCE_SCHEMA =
    "CREATE TABLE IF NOT EXISTS dravik_scip_converted_from ("
    " singleton INTEGER PRIMARY KEY CHECK (singleton = 1), index_digest TEXT NOT NULL)";

// The declaration store's tables, which the copy must not carry: the run
// merges its own.
constexpr const char* DROP_DECLARATION_TABLES =
    "DROP TABLE IF EXISTS syntax_spellings; DROP TABLE IF EXISTS syntax_symbols;"
    " DROP TABLE IF EXISTS syntax_files; DROP TABLE IF EXISTS dravik_snapshot";

}  // namespace

std::optional<KeptConversion> kept_conversion(sqlite::Database& previous) {
  if (!sqlite::has_table(previous, "dravik_scip_converted_from")) return std::nullopt;
  auto digest = previous.prepare("SELECT index_digest FROM dravik_scip_converted_from");
  if (!digest.step()) return std::nullopt;
  // The main database's file is empty for an in-memory or temporary database, and such a database
  // has no file a later copy could open.
  auto files = previous.prepare("SELECT file FROM pragma_database_list WHERE name = 'main'");
  if (!files.step() || files.column_text(0).empty()) return std::nullopt;
  return KeptConversion{files.column_text(0), digest.column_text(0)};
}

std::string index_digest(const fs::path& scip_path) {
  return sha256_hex(declbase::detail::read_file_bytes(scip_path));
}

void record_conversion_source(const fs::path& db_path, const std::string& digest) {
  auto db = sqlite::Database::open(db_path);
  db.exec(SOURCE_SCHEMA);
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO dravik_scip_converted_from (singleton, index_digest) VALUES (1, ?)");
  stmt.bind_all(digest);
  stmt.step();
}

void copy_converted_tables(const KeptConversion& kept, const fs::path& db_path) {
  auto previous = sqlite::Database::open_readonly(kept.snapshot, true);
  copy_converted_tables(previous, db_path);
}

void copy_converted_tables(sqlite::Database& previous, const fs::path& db_path) {
  try {
    // VACUUM INTO writes a compacted copy of the entire database, including every table, to the
    // bound path.
    auto copy = previous.prepare("VACUUM INTO ?");
    copy.bind_text(1, db_path.string());
    copy.step();
    auto db = sqlite::Database::open(db_path);
    db.exec(DROP_DECLARATION_TABLES);
  } catch (...) {
    std::error_code ignored;
    fs::remove(db_path, ignored);
    throw;
  }
}

}  // namespace dravik::foreman
