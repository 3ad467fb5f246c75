#include "dravik/foreman/scip/unbuilt_java_files.h"

#include "dravik/foreman/scip/carried_rows.h"
#include "dravik/foreman/scip/java_index_record.h"

namespace dravik::foreman {
namespace {

std::optional<UnbuiltJava> carried_unbuilt(sqlite::Database& snapshot) {
  auto rows = snapshot.prepare(std::string("SELECT file_path, failure FROM ") +
                               CARRIED_UNBUILT_TABLE + " ORDER BY file_path");
  UnbuiltJava unbuilt;
  while (rows.step()) {
    unbuilt.files.push_back(rows.column_text(0));
    unbuilt.failure = rows.column_text(1);
  }
  if (unbuilt.files.empty()) return std::nullopt;
  return unbuilt;
}

// The Java files of the build's own snapshot that have no SCIP rows.
std::optional<UnbuiltJava> built_unbuilt(sqlite::Database& snapshot) {
  if (!sqlite::has_table(snapshot, "syntax_files") || !sqlite::has_table(snapshot, "documents")) {
    return std::nullopt;
  }
  std::optional<std::string> failure = kept_java_build_failure(snapshot);
  if (!failure) return std::nullopt;
  UnbuiltJava unbuilt{std::move(*failure), {}};
  auto rows = snapshot.prepare(
      "SELECT file_path FROM syntax_files f WHERE language = 'java' AND in_scope = 1 AND NOT "
      "EXISTS (SELECT 1 FROM documents d WHERE d.relative_path = f.file_path) ORDER BY file_path");
  while (rows.step()) {
    // A module descriptor holds no code, and builds often compile it apart
    // (for an older release) or not at all.
    std::string path = rows.column_text(0);
    if (path == "module-info.java" || path.ends_with("/module-info.java")) continue;
    unbuilt.files.push_back(std::move(path));
  }
  if (unbuilt.files.empty()) return std::nullopt;
  return unbuilt;
}

}  // namespace

std::optional<UnbuiltJava> unbuilt_java_files(sqlite::Database& snapshot) {
  if (sqlite::has_table(snapshot, CARRIED_UNBUILT_TABLE)) return carried_unbuilt(snapshot);
  // Carried rows lack those of the pending files too: only the list tells
  // which files the build left out.
  if (carried_pending_files(snapshot)) return std::nullopt;
  return built_unbuilt(snapshot);
}

void carry_unbuilt_java_files(sqlite::Database& previous, sqlite::Database& next,
                              sqlite::Database& carried) {
  const std::optional<UnbuiltJava> unbuilt = unbuilt_java_files(previous);
  if (!unbuilt) return;
  carried.exec((std::string("CREATE TABLE ") + CARRIED_UNBUILT_TABLE +
                " (file_path TEXT PRIMARY KEY, failure TEXT NOT NULL) WITHOUT ROWID")
                   .c_str());
  auto held = next.prepare("SELECT 1 FROM syntax_files WHERE file_path = ?");
  auto insert =
      carried.prepare(std::string("INSERT INTO ") + CARRIED_UNBUILT_TABLE + " VALUES (?, ?)");
  for (const std::string& path : unbuilt->files) {
    held.bind_text(1, path);
    const bool holds = held.step();
    held.reset();
    if (!holds) continue;
    insert.bind_all(path, unbuilt->failure);
    insert.step();
    insert.reset();
  }
}

}  // namespace dravik::foreman
