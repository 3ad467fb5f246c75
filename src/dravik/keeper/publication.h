// Publishing a repository's snapshot database and retiring old ones: the
// write side of the snapshot directory (file names in snapshot_pointer.h).
//
// Readers follow only the pointer; it is replaced atomically, and the
// database and pointer are synced to disk first, so a crash never leaves
// "current" naming an incomplete file. Callers hold the build lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/clock.h"
#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"

namespace dravik::keeper {

namespace fs = std::filesystem;

struct SnapshotMetadata {
  std::string slug;
  std::string commit_sha;
  Timestamp published_at;
  std::string generation;
  std::string source_hash;
};
// The metadata file's exact bytes: one JSON line, ASCII only, no line end.
std::string metadata_json(const SnapshotMetadata& meta);

// Copies `db_path` into `target_dir` as `versioned_name` (with its permission
// bits) and syncs it, then writes its metadata sibling.
void copy_snapshot(const fs::path& db_path, const fs::path& target_dir,
                   const std::string& versioned_name, const SnapshotMetadata& meta);

// Makes `versioned_name` live: writes ".current.tmp-<pid>", syncs it, renames it
// onto "current" and syncs the directory.
void publish_atomically(const fs::path& target_dir, const std::string& versioned_name);

// The databases of a snapshot directory: entries named "index-*.db", in path
// order; empty when the directory is missing.
std::vector<fs::path> list_snapshot_databases(const fs::path& dir);

// Deletes every "index-*.db" of the slug's directory except `keep`, with its
// metadata sibling; returns the deleted databases' paths in deletion order.
std::vector<fs::path> retire_superseded_snapshots(const std::string& slug, const config::Root& root,
                                                  const std::string& keep);

// The live snapshot opened read-only for reuse, or nullopt when nothing usable
// is published (no pointer, an empty pointer, a pointer naming a missing file
// or anything but a plain "index-….db" name in the same directory). Throws
// ValueError when the pointer is not UTF-8.
std::optional<sqlite::Database> open_previous_snapshot(const std::string& slug,
                                                       const config::Root& root);

}  // namespace dravik::keeper
