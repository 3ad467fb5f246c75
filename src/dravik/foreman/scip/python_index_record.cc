#include "dravik/foreman/scip/python_index_record.h"

#include "dravik/base/json.h"

namespace dravik::foreman {
namespace {

constexpr const char* SCHEMA =
    "DROP TABLE IF EXISTS dravik_scip_python_index;"
    "DROP TABLE IF EXISTS dravik_scip_python_files;"
    "CREATE TABLE dravik_scip_python_index ("
    " singleton INTEGER PRIMARY KEY CHECK (singleton = 1), setup TEXT NOT NULL,"
    " packed BLOB NOT NULL);"
    "CREATE TABLE dravik_scip_python_files ("
    " path TEXT PRIMARY KEY, content TEXT NOT NULL, surface TEXT NOT NULL, names TEXT NOT NULL)";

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
  auto file = db.prepare(
      "INSERT INTO dravik_scip_python_files (path, content, surface, names) "
      "VALUES (?, ?, ?, ?)");
  for (const auto& [path, state] : kept.record.files) {
    file.reset();
    file.bind_all(path, state.content, state.surface, Json(state.names).dump());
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
  std::optional<sqlite::Statement> listed;
  try {
    listed = snapshot.prepare("SELECT path, content, surface, names FROM dravik_scip_python_files");
  } catch (const sqlite::DatabaseError&) {
    return std::nullopt;  // kept before the names were
  }
  sqlite::Statement& files = *listed;
  while (files.step()) {
    const Json names = Json::parse(files.column_text(3), nullptr, false);
    if (!names.is_object()) return std::nullopt;
    PythonFileState& state = kept.record.files[files.column_text(0)];
    state = {files.column_text(1), files.column_text(2), {}};
    for (const auto& [name, surface] : names.items()) {
      if (surface.is_string()) state.names.emplace(name, surface.get<std::string>());
    }
  }
  return kept;
}

}  // namespace dravik::foreman
