/*
 * Stores and reads the one Java index an attempt keeps for the next, in a table of a SQLite
 * database. keep_java_index drops and recreates the table inside one transaction, so each write
 * leaves a single row. kept_java_index reads that row back from a snapshot.
 * kept_java_build_failure reads only its unbuilt text, without the packed blob. Both readers
 * accept tables that lack the unbuilt column.
 */
#include "dravik/foreman/scip/java_index_record.h"

namespace dravik::foreman {
namespace {

// Dropping before creating is what makes each keep replace the earlier row instead of adding a
// second one.
constexpr const char* SCHEMA =
    "DROP TABLE IF EXISTS dravik_scip_java_index;"
    "CREATE TABLE dravik_scip_java_index (signature TEXT NOT NULL, packed BLOB NOT NULL, "
    "unbuilt TEXT NOT NULL DEFAULT '')";

// Whether the table has the column `unbuilt`: tables kept before it was
// added have not.
bool records_unbuilt(sqlite::Database& snapshot) {
  auto column = snapshot.prepare(
      "SELECT 1 FROM pragma_table_info('dravik_scip_java_index') WHERE name = 'unbuilt'");
  return column.step();
}

}  // namespace

void keep_java_index(const std::filesystem::path& db_path, const KeptJavaIndex& kept) {
  auto db = sqlite::Database::open(db_path);
  db.busy_timeout(5000);
  sqlite::Transaction transaction(db);
  db.exec(SCHEMA);
  auto row = db.prepare(
      "INSERT INTO dravik_scip_java_index (signature, packed, unbuilt) VALUES (?, ?, ?)");
  row.bind_text(1, kept.signature);
  row.bind_blob(2, kept.packed);
  row.bind_text(3, kept.unbuilt);
  row.step();
  transaction.commit();
}

std::optional<KeptJavaIndex> kept_java_index(sqlite::Database& snapshot) {
  if (!sqlite::has_table(snapshot, "dravik_scip_java_index")) return std::nullopt;
  // An older table has no unbuilt column, so an empty literal stands in and column 2 can always be
  // read.
  auto row = snapshot.prepare(records_unbuilt(snapshot)
                                  ? "SELECT signature, packed, unbuilt FROM dravik_scip_java_index"
                                  : "SELECT signature, packed, '' FROM dravik_scip_java_index");
  if (!row.step()) return std::nullopt;
  return KeptJavaIndex{row.column_text(0), row.column_blob(1), row.column_text(2)};
}

std::optional<std::string> kept_java_build_failure(sqlite::Database& snapshot) {
  if (!sqlite::has_table(snapshot, "dravik_scip_java_index") || !records_unbuilt(snapshot)) {
    return std::nullopt;
  }
  auto row = snapshot.prepare("SELECT unbuilt FROM dravik_scip_java_index");
  // An empty unbuilt means the build ended well, and is reported as nullopt, the same as a missing
  // table.
  if (!row.step() || row.column_text(0).empty()) return std::nullopt;
  return row.column_text(0);
}

}  // namespace dravik::foreman
