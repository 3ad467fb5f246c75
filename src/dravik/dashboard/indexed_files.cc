/*
 * Resolves what the index holds for one repository path. The snapshot database is tried first: a
 * path with syntax tables and known coverage is tracked. A tracked path with a recorded hash is
 * read through recorded_source. Without a hash it falls back to the commit's blob. Only when the
 * snapshot does not hold the path is the vector table's rows file searched, and its recorded hash
 * is read the same way with no commit to fall back on. Each branch turns a missing or diverging
 * source into a note on the IndexedFile it returns.
 */
#include "dravik/dashboard/indexed_files.h"

#include <sys/stat.h>

#include <filesystem>

#include "dravik/base/sqlite.h"
#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/declbase/tables.h"
#include "dravik/git/git.h"
#include "dravik/git/short_sha.h"
#include "dravik/server/tool_server.h"
#include "dravik/symbols/database_path.h"

namespace dravik::dashboard {
namespace {

namespace fs = std::filesystem;

// The vector table's row file and its table of rows, as the semantic
// runtime writes them (semantic/runtime/table_files.h). A table is written
// once and never modified, so it is opened as immutable.
constexpr const char* kVectorRowsFile = "rows.db";
// The largest file the view shows, as the agent tools read files.
constexpr std::size_t kMaxShownBytes = std::size_t{8} << 20;

// Used when recorded_source found bytes but flagged that the working tree differs from them.
std::string differs_note(const std::string& path) {
  return path +
         " changed since the snapshot was taken: shown as the snapshot holds it — index again to "
         "see it as it is now";
}

// Used when recorded_source returned no bytes for the recorded hash.
std::string unreadable_note(const std::string& path) {
  return path +
         " changed since the snapshot was taken, and git holds no copy of the bytes the snapshot "
         "read — index again to see it";
}

// A tracked file whose bytes the snapshot did not hash: the blob of the
// snapshot's commit at its path.
IndexedFile committed_file(const registry::RegisteredRepo& repo, const std::string& path,
                           const std::optional<std::string>& commit) {
  std::optional<std::string> bytes;
  // With no snapshot commit, or no blob within the limit, `bytes` stays empty and only the note is
  // returned; the note states the limit as kMaxShownBytes >> 20, which is 8.
  if (commit) bytes = git::blob_at(repo.path, *commit, path, kMaxShownBytes);
  if (!bytes) {
    return {nullptr, path + " is not shown: the snapshot's commit holds no copy of it of at most " +
                         std::to_string(kMaxShownBytes >> 20) + " MiB"};
  }
  IndexedFile file;
  struct stat info {};
  const fs::path on_disk = fs::path(repo.path) / path;
  // Only existence and size are compared. A missing file, or one whose length differs from the
  // blob, gets the note saying the committed copy is shown.
  if (::lstat(on_disk.c_str(), &info) != 0 ||
      static_cast<std::uint64_t>(info.st_size) != bytes->size()) {
    file.note = path + " is shown as committed at " + git::short_sha(*commit) +
                ", where the snapshot was taken; the working tree's file differs";
  }
  auto source = std::make_shared<server::SourceText>();
  source->bytes = std::move(*bytes);
  file.source = std::move(source);
  return file;
}

IndexedFile recorded_file(const registry::RegisteredRepo& repo, const std::string& cache_key,
                          const std::string& path, const std::string& recorded,
                          const std::function<std::optional<std::string>()>& commit) {
  // Note stays empty unless one of the two cases below applies.
  IndexedFile file{server::recorded_source(repo.path, cache_key, path, recorded, commit), ""};
  if (!file.source) {
    file.note = unreadable_note(path);
  } else if (file.source->tree_differs) {
    file.note = differs_note(path);
  }
  return file;
}

std::optional<IndexedFile> tracked_file(server::ToolServer& tools,
                                        const registry::RegisteredRepo& repo,
                                        const std::string& path) {
  // Without a snapshot connection the path counts as not tracked, and indexed_file moves on to the
  // vector rows.
  auto conn = tools.scip_conn_or_none(repo.slug);
  if (!conn) return std::nullopt;
  return conn->use([&](sqlite::Database& db) -> std::optional<IndexedFile> {
    // A snapshot lacking the syntax tables, or a coverage state of "unknown", means the snapshot
    // does not hold the path.
    if (!declbase::has_syntax_tables(db) || declbase::file_coverage(db, path).state == "unknown") {
      return std::nullopt;
    }
    // A callable, so the commit is read from `db` only by the branch or callee that calls it.
    const auto commit = [&] { return server::snapshot_commit(db); };
    const std::optional<std::string> recorded = declbase::recorded_file_hash(db, path);
    if (!recorded) return committed_file(repo, path, commit());
    // The snapshot's main database path serves as the source cache key.
    return recorded_file(repo, symbols::main_database_path(db), path, *recorded, commit);
  });
}

std::optional<IndexedFile> embedded_file(const registry::RegisteredRepo& repo,
                                         const std::string& path) {
  const fs::path rows_file = config::lancedb_table(repo.slug) / kVectorRowsFile;
  std::error_code error;
  // A missing rows file or table means the path is not embedded; neither case is an error.
  if (!fs::is_regular_file(rows_file, error)) return std::nullopt;
  sqlite::Database db = sqlite::Database::open_readonly(rows_file, /*immutable=*/true);
  if (!sqlite::has_table(db, "rows")) return std::nullopt;
  // The first matching row's hash is the one used.
  sqlite::Statement stmt = db.prepare("SELECT file_hash FROM rows WHERE file_path = ? LIMIT 1");
  stmt.bind_text(1, path);
  if (!stmt.step()) return std::nullopt;
  // An untracked file: no commit holds it.
  return recorded_file(repo, rows_file.string(), path, stmt.column_text(0),
                       [] { return std::optional<std::string>(); });
}

}  // namespace

// Tracked first, so a path held by both the snapshot and the vector table is shown as the snapshot
// records it.
std::optional<IndexedFile> indexed_file(server::ToolServer& tools,
                                        const registry::RegisteredRepo& repo,
                                        const std::string& path) {
  if (auto file = tracked_file(tools, repo, path)) return file;
  return embedded_file(repo, path);
}

}  // namespace dravik::dashboard
