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
// bits) and syncs it, then writes its metadata sibling. The copy is made
// under a temporary name (".<versioned_name>.tmp-<pid>") and renamed only
// when complete; on failure nothing of it is left (a full disk leaves no
// partial "index-*.db").
void copy_snapshot(const fs::path& db_path, const fs::path& target_dir,
                   const std::string& versioned_name, const SnapshotMetadata& meta);

// As copy_snapshot, but takes `db_path` away: it is renamed into place when
// `target_dir` is on its file system, so its bytes are not written again,
// and copied, then removed, otherwise. On failure `db_path` may be gone.
void move_snapshot(const fs::path& db_path, const fs::path& target_dir,
                   const std::string& versioned_name, const SnapshotMetadata& meta);

// As copy_snapshot, but the new name shares the file of `published_db`, a
// snapshot already published and synced (a hard link, so no byte is
// written): published databases are never written again, and retiring a
// name unlinks only that name. Copies where the file system cannot link.
void link_snapshot(const fs::path& published_db, const fs::path& target_dir,
                   const std::string& versioned_name, const SnapshotMetadata& meta);

// Makes `versioned_name` live: writes ".current.tmp-<pid>", syncs it, renames it
// onto "current" and syncs the directory.
void publish_atomically(const fs::path& target_dir, const std::string& versioned_name);

// Removes what killed runs left in the slug's snapshot directory: partial
// copies and pointer files being replaced (".*.tmp-<pid>") of any process
// but this one. REQUIRES: the caller holds the slug's build lock. Returns the
// removed paths; never fails.
std::vector<fs::path> sweep_stale_temporaries(const std::string& slug, const config::Root& root);

// The databases of a snapshot directory: entries named "index-*.db", in path
// order; empty when the directory is missing.
std::vector<fs::path> list_snapshot_databases(const fs::path& dir);

// Deletes every "index-*.db" of the slug's directory except `keep`, with its
// metadata sibling, then every "index-*" metadata, journal ("-journal") and
// write-ahead ("-wal", "-shm") file whose database is gone; returns the
// deleted databases' paths in deletion order.
std::vector<fs::path> retire_superseded_snapshots(const std::string& slug, const config::Root& root,
                                                  const std::string& keep);

// A published snapshot that cannot be used: a pointer that is empty, not
// UTF-8, or names no plain "index-….db" file that exists, or a database that
// cannot be read whole. The message says why, naming the file.
DRAVIK_ERROR_KIND(SnapshotUnreadableError, Error);

// The path of the live database of the slug, or nullopt when nothing is
// published (no pointer file). Throws SnapshotUnreadableError when the
// pointer is there but names nothing usable.
std::optional<fs::path> live_snapshot_path(const std::string& slug, const config::Root& root);

// The commit of the snapshot the slug's pointer under `data_root` names, read
// from the name alone (no file is opened); nullopt when nothing usable is
// published or the pointer cannot be read.
std::optional<std::string> live_snapshot_commit(std::string_view slug, const fs::path& data_root);

// The commit id in a snapshot file name: "index-<commit>-<generation>.db"
// or the older "index-<commit>.db". REQUIRES: is_snapshot_name(name).
std::string snapshot_commit(std::string_view name);

// Opens `db_path` read-only and checks that it can be read: its schema is
// readable and the file holds every page its header counts (a truncated copy
// does not). Throws SnapshotUnreadableError.
sqlite::Database open_checked_snapshot(const fs::path& db_path);

// A published snapshot's database file and a read-only connection to it.
struct PublishedSnapshot {
  fs::path path;
  sqlite::Database db;
};

// The live snapshot opened read-only (open_checked_snapshot) for reuse, or
// nullopt when nothing is published. Throws SnapshotUnreadableError as
// live_snapshot_path and open_checked_snapshot do.
std::optional<PublishedSnapshot> open_previous_snapshot(const std::string& slug,
                                                        const config::Root& root);

}  // namespace dravik::keeper
