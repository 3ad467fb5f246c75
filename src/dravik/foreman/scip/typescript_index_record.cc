/*
 * Writes a TypeScript index into two SQLite tables and reads it back from a snapshot database.
 * keep_typescript_index replaces both tables in one transaction, storing each project's signature,
 * document set and packed bytes, and each file's content and surface. kept_typescript_index reads
 * those same columns, so the two must agree on the schema and on the JSON array form of the
 * document sets.
 */
#include "dravik/foreman/scip/typescript_index_record.h"

#include "dravik/base/json.h"

namespace dravik::foreman {
namespace {

constexpr const char* SCHEMA =
    "DROP TABLE IF EXISTS dravik_scip_typescript_projects;"
    "DROP TABLE IF EXISTS dravik_scip_typescript_files;"
    "CREATE TABLE dravik_scip_typescript_projects ("
    " project TEXT PRIMARY KEY, signature TEXT NOT NULL, documents TEXT NOT NULL,"
    " packed BLOB NOT NULL);"
    "CREATE TABLE dravik_scip_typescript_files ("
    " path TEXT PRIMARY KEY, content TEXT NOT NULL, surface TEXT NOT NULL)";

}  // namespace

void keep_typescript_index(const std::filesystem::path& db_path, const KeptTypeScriptIndex& kept) {
  auto db = sqlite::Database::open(db_path);
  db.busy_timeout(5000);
  sqlite::Transaction transaction(db);
  // Dropping and recreating both tables means each call replaces what was stored before, leaving
  // only the projects and files of `kept`.
  db.exec(SCHEMA);
  auto project = db.prepare(
      "INSERT INTO dravik_scip_typescript_projects (project, signature, documents, packed) "
      "VALUES (?, ?, ?, ?)");
  for (const auto& [name, kept_project] : kept.projects) {
    project.reset();
    project.bind_text(1, name);
    project.bind_text(2, kept_project.signature);
    // The document set goes in as JSON array text, which kept_typescript_index parses back.
    project.bind_text(3, Json(kept_project.documents).dump());
    project.bind_blob(4, kept_project.packed);
    project.step();
  }
  auto file = db.prepare(
      "INSERT INTO dravik_scip_typescript_files (path, content, surface) VALUES (?, ?, ?)");
  for (const auto& [path, state] : kept.files) {
    file.reset();
    file.bind_all(path, state.content, state.surface);
    file.step();
  }
  transaction.commit();
}

std::optional<KeptTypeScriptIndex> kept_typescript_index(sqlite::Database& snapshot) {
  // A database lacking either table gives nullopt rather than an empty index.
  if (!sqlite::has_table(snapshot, "dravik_scip_typescript_projects") ||
      !sqlite::has_table(snapshot, "dravik_scip_typescript_files")) {
    return std::nullopt;
  }
  KeptTypeScriptIndex kept;
  auto projects = snapshot.prepare(
      "SELECT project, signature, documents, packed FROM dravik_scip_typescript_projects");
  while (projects.step()) {
    const Json documents = Json::parse(projects.column_text(2), nullptr, false);
    // A single row whose documents are not a JSON array discards the whole index, while non-string
    // entries inside an array are skipped.
    if (!documents.is_array()) return std::nullopt;
    KeptTypeScriptProject& project = kept.projects[projects.column_text(0)];
    project.signature = projects.column_text(1);
    for (const Json& document : documents) {
      if (document.is_string()) project.documents.insert(document.get<std::string>());
    }
    project.packed = projects.column_blob(3);
  }
  auto files = snapshot.prepare("SELECT path, content, surface FROM dravik_scip_typescript_files");
  while (files.step()) {
    kept.files[files.column_text(0)] = {files.column_text(1), files.column_text(2)};
  }
  return kept;
}

}  // namespace dravik::foreman
