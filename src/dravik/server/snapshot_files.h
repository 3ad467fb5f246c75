// What the agent tools and the dashboard read of a file of a published
// snapshot, read once and kept for the calls after: its declarations (the
// syntax baseline's, else the definition extents SCIP recorded), which the
// snapshot fixes, and its source: the bytes the snapshot recorded (their
// SHA-256 its hash), never other ones. They are read from the working tree
// while it holds them, else from the blob at the file's path in the commit
// the snapshot was taken at, when that blob hashes the same (the file was
// clean then); a file that differs from both has no source.
//
// A file's source is hashed when first read; a later call reuses it while the
// file's identity and timestamps (device, inode, size, modification and
// change times) are those it was read with, and reads and hashes it again
// otherwise. A file is sized before it is read: nothing over 8 MiB is read,
// from the tree or the object store. Entries are keyed by snapshot file and
// path, process-wide, the least recently used dropped past a budget of bytes
// (a published snapshot never changes, so an entry is never stale for its
// snapshot), and those of a snapshot file that is gone (superseded by a newer
// run) dropped as soon as another snapshot's are stored.
//
// Values are immutable and shared: a holder keeps one valid after it is
// dropped. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/query/definitions.h"
#include "dravik/server/tool_repo.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::server {

// The declarations of a file: the syntax baseline's, by selection start, or
// when it has none the SCIP definition extents.
struct FileOutline {
  std::vector<syntax::SyntaxSymbol> declarations;
  std::vector<query::DefinitionExtent> scip_extents;
};

// The bytes of a file as the snapshot recorded them, with where each line
// starts.
struct SourceText {
  std::string bytes;
  std::vector<std::size_t> line_starts;
  // The working tree no longer holds these bytes: they came from git's
  // object store.
  bool tree_differs = false;
};

// The bytes of 0-based `line` of `source` (without its line break, "\r\n"
// or "\n"); nullopt past its last line (a line break at the very end of
// the file starts none).
std::optional<std::string_view> line_of(const SourceText& source, std::int64_t line);

// The commit a snapshot was taken at, as its dravik_snapshot row records
// it; nullopt for a snapshot without one.
std::optional<std::string> snapshot_commit(sqlite::Database& db);

// A snapshot's file as the cache knows it.
struct SnapshotFile {
  sqlite::Database& db;          // the snapshot's connection, held by the caller
  const RepoSnapshot& snapshot;  // whose connection `db` is
  // symbols::main_database_path(db), read once by the caller ("" for a
  // database without a file, which is never cached).
  const std::string& snapshot_file;
  const std::string& path;  // repository-relative
};

// True when the snapshot holds the file: the syntax baseline records it
// (every tracked file), or, for a snapshot without one, SCIP has a document
// of it. Git's own files, untracked and ignored files are never held.
bool snapshot_holds(const SnapshotFile& file);

// Throws ToolInputError "'<path>' is not in the snapshot of '<slug>' — ..."
// unless snapshot_holds(file): what every tool that reads a file the
// caller names answers for any other path.
void require_in_snapshot(const SnapshotFile& file);

// The outline of the file.
std::shared_ptr<const FileOutline> file_outline(const SnapshotFile& file);

// The source of the file as the snapshot recorded it; nullptr when neither
// the working tree nor the snapshot's commit holds those bytes, when they
// are larger than 8 MiB, or when the snapshot recorded no hash for it.
std::shared_ptr<const SourceText> snapshot_source(const SnapshotFile& file);

// True when the working tree holds the bytes the snapshot recorded of the
// file (never for a file whose bytes it did not record). Reads no blob.
bool tree_holds_snapshot_bytes(const SnapshotFile& file);

// The same for a file of `repo` whose bytes hash to `recorded`, cached under
// `snapshot_file` (never when empty); `commit` gives the commit whose blob at
// `path` is tried when the working tree differs, and is called only then.
std::shared_ptr<const SourceText> recorded_source(
    const std::filesystem::path& repo, const std::string& snapshot_file, const std::string& path,
    const std::string& recorded, const std::function<std::optional<std::string>()>& commit);

}  // namespace dravik::server
