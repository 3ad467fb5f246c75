/*
 * Stores and loads the per-group indexes and file states that a later Python run compares against.
 * keep_python_index rebuilds both tables inside one transaction. kept_python_index reads them back
 * from an already opened snapshot.
 */
#include "dravik/foreman/scip/python_index_record.h"

namespace dravik::foreman {
namespace {

// Drops the tables of what earlier versions kept, too.
constexpr const char* SCHEMA =
    "DROP TABLE IF EXISTS dravik_scip_python_index;"
    "DROP TABLE IF EXISTS dravik_scip_python_groups;"
    "DROP TABLE IF EXISTS dravik_scip_python_files;"
    "CREATE TABLE dravik_scip_python_groups ("
    " signature TEXT PRIMARY KEY, packed BLOB NOT NULL);"
    "CREATE TABLE dravik_scip_python_files ("
    " path TEXT PRIMARY KEY, content TEXT NOT NULL, stand_in TEXT NOT NULL)";

}  // namespace

void keep_python_index(const std::filesystem::path& db_path, const KeptPythonIndex& kept) {
  auto db = sqlite::Database::open(db_path);
  // Waits up to 5000 ms for a lock held by another connection before failing.
  db.busy_timeout(5000);
  sqlite::Transaction transaction(db);
  // The schema drops and recreates the tables, so rows from an earlier keep are replaced, not
  // merged.
  db.exec(SCHEMA);
  auto group =
      db.prepare("INSERT INTO dravik_scip_python_groups (signature, packed) VALUES (?, ?)");
  for (const auto& [signature, packed] : kept.groups) {
    // reset lets the one prepared statement run again for each row.
    group.reset();
    group.bind_text(1, signature);
    group.bind_blob(2, packed);
    group.step();
  }
  auto file =
      db.prepare("INSERT INTO dravik_scip_python_files (path, content, stand_in) VALUES (?, ?, ?)");
  for (const auto& [path, state] : kept.files) {
    file.reset();
    file.bind_all(path, state.content, state.stand_in);
    file.step();
  }
  transaction.commit();
}

std::optional<KeptPythonIndex> kept_python_index(sqlite::Database& snapshot) {
  if (!sqlite::has_table(snapshot, "dravik_scip_python_groups") ||
      !sqlite::has_table(snapshot, "dravik_scip_python_files")) {
    return std::nullopt;
  }
  KeptPythonIndex kept;
  auto groups = snapshot.prepare("SELECT signature, packed FROM dravik_scip_python_groups");
  while (groups.step()) kept.groups.emplace(groups.column_text(0), groups.column_blob(1));
  // With no groups, nothing can be reused, so the file states are not read and the caller gets
  // nullopt.
  if (kept.groups.empty()) return std::nullopt;
  auto files = snapshot.prepare("SELECT path, content, stand_in FROM dravik_scip_python_files");
  while (files.step()) {
    kept.files[files.column_text(0)] = {files.column_text(1), files.column_text(2)};
  }
  return kept;
}

}  // namespace dravik::foreman
