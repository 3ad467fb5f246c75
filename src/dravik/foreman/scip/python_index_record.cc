#include "dravik/foreman/scip/python_index_record.h"

namespace dravik::foreman {
namespace {

constexpr const char* SCHEMA =
    "DROP TABLE IF EXISTS dravik_scip_python_index;"
    "DROP TABLE IF EXISTS dravik_scip_python_files;"
    "CREATE TABLE dravik_scip_python_index ("
    " singleton INTEGER PRIMARY KEY CHECK (singleton = 1), setup TEXT NOT NULL,"
    " packed BLOB NOT NULL);"
    "CREATE TABLE dravik_scip_python_files ("
    " path TEXT PRIMARY KEY, content TEXT NOT NULL, surface TEXT NOT NULL)";

}  // namespace

void keep_python_index(const std::filesystem::path& db_path, const KeptPythonIndex& kept) {
  auto db = sqlite::Database::open(db_path);
  db.busy_timeout(5000);
  sqlite::Transaction transaction(db);
  db.exec(SCHEMA);
  auto index = db.prepare(
      "INSERT INTO dravik_scip_python_index (singleton, setup, packed) VALUES (1, ?, ?)");
  index.bind_text(1, kept.record.setup);
  index.bind_blob(2, kept.packed);
  index.step();
  auto file =
      db.prepare("INSERT INTO dravik_scip_python_files (path, content, surface) VALUES (?, ?, ?)");
  for (const auto& [path, state] : kept.record.files) {
    file.reset();
    file.bind_all(path, state.content, state.surface);
    file.step();
  }
  transaction.commit();
}

std::optional<KeptPythonIndex> kept_python_index(sqlite::Database& snapshot) {
  if (!sqlite::has_table(snapshot, "dravik_scip_python_index") ||
      !sqlite::has_table(snapshot, "dravik_scip_python_files")) {
    return std::nullopt;
  }
  KeptPythonIndex kept;
  auto index =
      snapshot.prepare("SELECT setup, packed FROM dravik_scip_python_index WHERE singleton = 1");
  if (!index.step()) return std::nullopt;
  kept.record.setup = index.column_text(0);
  kept.packed = index.column_blob(1);
  auto files = snapshot.prepare("SELECT path, content, surface FROM dravik_scip_python_files");
  while (files.step()) {
    kept.record.files.emplace(files.column_text(0),
                              PythonFileState{files.column_text(1), files.column_text(2)});
  }
  return kept;
}

}  // namespace dravik::foreman
