// What the agent tools read of a file of a published snapshot, read once and
// kept for the calls after: its declarations (the syntax baseline's, else the
// definition extents SCIP recorded), which the snapshot fixes, and its source
// lines from the working tree, which stand only while the file's bytes are
// those the snapshot recorded (their SHA-256 its hash).
//
// A file's source is hashed when first read; a later call reuses it while the
// file's identity and timestamps (device, inode, size, modification and
// change times) are those it was read with, and reads and hashes it again
// otherwise. Entries are keyed by snapshot file and path, process-wide, the
// least recently used dropped past a budget of bytes (a published snapshot
// never changes, so an entry is never stale for its snapshot).
//
// Values are immutable and shared: a holder keeps one valid after it is
// dropped. Thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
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
};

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

// The source of the file when the working tree holds the bytes the snapshot
// recorded for it; nullptr when it changed since, is gone, is no regular
// file, is larger than 8 MiB, or the snapshot recorded no hash for it.
std::shared_ptr<const SourceText> snapshot_source(const SnapshotFile& file);

}  // namespace dravik::server
