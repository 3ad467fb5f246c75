/*
 * Places snapshot databases under their versioned names, makes one live by replacing the pointer,
 * and deletes what superseded versions and killed runs left behind. place_snapshot syncs a
 * database before renaming it into place, and publish_atomically syncs the pointer and its
 * directory, so the pointer names only complete files. live_snapshot_path and
 * open_checked_snapshot turn any unusable pointer or database into SnapshotUnreadableError.
 */
#include "dravik/keeper/publication.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "dravik/base/error.h"
#include "dravik/base/file_copy.h"
#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/keeper/snapshot_pointer.h"

namespace dravik::keeper {
namespace {

// Opens `path` with `flags`, fsyncs and closes it; throws OsError on failure.
void sync_path(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw os_error(errno, "open " + path.string());
  int rc = ::fsync(fd);
  // errno is saved before close, which may overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) throw os_error(err, "fsync " + path.string());
}

void write_file(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw os_error(errno, "open " + path.string());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; a short write just loops for the remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw os_error(err, "write " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  // The data is synced before returning, so a later rename never exposes a file whose bytes are
  // still only in memory.
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw os_error(err, "fsync " + path.string());
}

// ".<name>.tmp-<pid>": what this process writes before renaming it to `name`.
std::string temporary_name(std::string_view name) {
  // Example: "index-abc-7.db" in process 4242 is written as ".index-abc-7.db.tmp-4242"; the pid
  // lets sweep_stale_temporaries spare this process's own files.
  return "." + std::string(name) + ".tmp-" + std::to_string(::getpid());
}

}  // namespace

std::string metadata_json(const SnapshotMetadata& meta) {
  Json doc = Json::object();
  // Project and branch come from config, not from meta, so the file always names the configured
  // pair.
  doc["project"] = std::string(config::PROJECT);
  doc["repo"] = meta.slug;
  doc["branch"] = std::string(config::BRANCH);
  doc["commit_sha"] = meta.commit_sha;
  doc["published_at"] = clock::isoformat(meta.published_at);
  doc["generation"] = meta.generation;
  doc["source_hash"] = meta.source_hash;
  return json::dump(doc);
}

namespace {

// How a database file reaches its published name.
enum class Placement { copy, move, link };

// Puts `db_path` into `target_dir` as `versioned_name` by way of a temporary
// name: renamed (`move`) or linked (`link`) when the file system allows,
// else copied (and, when `move`, removed once the copy is in place).
void place_snapshot(const fs::path& db_path, const fs::path& target_dir,
                    const std::string& versioned_name, const SnapshotMetadata& meta,
                    Placement how) {
  fs::create_directories(target_dir);
  const fs::path target = target_dir / versioned_name;
  const fs::path partial = target_dir / temporary_name(versioned_name);
  const fs::path metadata = target_dir / metadata_file_name(versioned_name);
  try {
    bool placed = false;
    if (how == Placement::move) {
      placed = ::rename(db_path.c_str(), partial.c_str()) == 0;
      // EXDEV means source and target are on different file systems; only then does a failed
      // rename fall back to copying, and any other error is thrown.
      if (!placed && errno != EXDEV) throw os_error(errno, "rename " + db_path.string());
    } else if (how == Placement::link) {
      placed = ::link(db_path.c_str(), partial.c_str()) == 0;
    }
    if (!placed) {
      copy_file_bytes(db_path, partial);
      fs::permissions(partial, fs::status(db_path).permissions());
    }
    // A linked file shares bytes already published and synced, so only a renamed or copied file
    // needs syncing.
    if (how != Placement::link || !placed) sync_path(partial, O_RDONLY);
    // The complete file is renamed onto its final name only after the sync, so an "index-*.db" is
    // never partial.
    fs::rename(partial, target);
    write_file(metadata, metadata_json(meta));
  } catch (...) {
    // Cleanup ignores its own errors so the original exception is the one rethrown; all three
    // names are removed whichever step failed.
    std::error_code ignored;
    fs::remove(partial, ignored);
    fs::remove(target, ignored);
    fs::remove(metadata, ignored);
    throw;
  }
  // After a successful rename db_path no longer exists and fs::remove returns false without
  // throwing; after a cross-device copy it deletes the source.
  if (how == Placement::move) fs::remove(db_path);
}

}  // namespace

void copy_snapshot(const fs::path& db_path, const fs::path& target_dir,
                   const std::string& versioned_name, const SnapshotMetadata& meta) {
  place_snapshot(db_path, target_dir, versioned_name, meta, Placement::copy);
}

void move_snapshot(const fs::path& db_path, const fs::path& target_dir,
                   const std::string& versioned_name, const SnapshotMetadata& meta) {
  place_snapshot(db_path, target_dir, versioned_name, meta, Placement::move);
}

void link_snapshot(const fs::path& published_db, const fs::path& target_dir,
                   const std::string& versioned_name, const SnapshotMetadata& meta) {
  place_snapshot(published_db, target_dir, versioned_name, meta, Placement::link);
}

std::vector<fs::path> sweep_stale_temporaries(const std::string& slug, const config::Root& root) {
  std::vector<fs::path> removed;
  const fs::path dir = config::index_dir(slug, root);
  // Names ending with this process's own ".tmp-<pid>" are left alone, since this process may still
  // be writing them.
  const std::string own = ".tmp-" + std::to_string(::getpid());
  std::error_code ec;
  // An iteration error ends the loop quietly, so a missing directory yields an empty list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.front() != '.' || name.find(".tmp-") == std::string::npos || name.ends_with(own)) {
      continue;
    }
    std::error_code ignored;
    if (fs::remove(it->path(), ignored)) removed.push_back(it->path());
  }
  return removed;
}

void publish_atomically(const fs::path& target_dir, const std::string& versioned_name) {
  // The pointer is written and synced under a temporary name so the rename swaps it in one step:
  // readers see the old name or the new, never a partial one.
  const fs::path tmp = target_dir / temporary_name(POINTER_FILENAME);
  try {
    write_file(tmp, versioned_name);
  } catch (...) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw;
  }
  fs::rename(tmp, target_dir / POINTER_FILENAME);
  // Syncing the directory makes the rename itself durable, so after a crash the pointer does not
  // revert to its old target.
  sync_path(target_dir, O_RDONLY | O_DIRECTORY);
}

std::vector<fs::path> list_snapshot_databases(const fs::path& dir) {
  std::vector<fs::path> databases;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return databases;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (matches_snapshot_pattern(entry.path().filename().string())) {
      databases.push_back(entry.path());
    }
  }
  std::sort(databases.begin(), databases.end());
  return databases;
}

std::vector<fs::path> retire_superseded_snapshots(const std::string& slug, const config::Root& root,
                                                  const std::string& keep) {
  std::vector<fs::path> retired;
  const fs::path dir = config::index_dir(slug, root);
  for (const auto& db : list_snapshot_databases(dir)) {
    std::string name = db.filename().string();
    // The live database is skipped, and so is its metadata, because only removed databases'
    // siblings are deleted here.
    if (name == keep) continue;
    fs::remove(db);
    fs::remove(dir / metadata_file_name(name));
    retired.push_back(db);
  }
  // What a database no longer there left beside it: its metadata, and the
  // journal or write-ahead files of a process killed while writing it.
  std::error_code unreadable;
  for (const auto& entry : fs::directory_iterator(dir, unreadable)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("index-")) continue;
    // Example: "index-abc-7.db-wal" maps to "index-abc-7.db" and is deleted only if that database
    // is neither kept nor present; the first matching suffix ends the search.
    for (const std::string_view suffix : {".metadata.json", ".db-journal", ".db-wal", ".db-shm"}) {
      if (!name.ends_with(suffix)) continue;
      const std::string database = name.substr(0, name.size() - suffix.size()) + ".db";
      std::error_code ignored;
      if (database != keep && !fs::exists(dir / database, ignored)) fs::remove(entry.path());
      break;
    }
  }
  return retired;
}

std::optional<std::string> live_snapshot_commit(std::string_view slug, const fs::path& data_root) {
  // Every exception, a missing or malformed pointer included, ends in nullopt.
  try {
    const std::string name =
        read_pointer(data_root.string(), config::PROJECT, slug, config::BRANCH);
    if (is_snapshot_name(name)) return snapshot_commit(name);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<fs::path> live_snapshot_path(const std::string& slug, const config::Root& root) {
  const fs::path dir = config::index_dir(slug, root);
  const fs::path pointer = dir / POINTER_FILENAME;
  auto unreadable = [&](const std::string& why) {
    return SnapshotUnreadableError("the snapshot pointer " + pointer.string() + " " + why);
  };
  std::optional<std::string> content;
  try {
    content = detail::read_file_if_present(pointer);
  } catch (const OsError& e) {
    throw unreadable(std::string("cannot be read: ") + e.what());
  }
  // No pointer file means nothing published, returned as nullopt rather than an error.
  if (!content) return std::nullopt;
  if (!text::is_valid_utf8(*content)) throw unreadable("is not valid UTF-8");
  // The checks follow read_pointer's but throw SnapshotUnreadableError, and they also require the
  // named file to be a regular file.
  const std::string name = text::strip(*content);
  if (name.empty()) throw unreadable("is empty");
  if (!is_snapshot_name(name)) throw unreadable("names no snapshot: " + text::quoted(name));
  std::error_code ec;
  if (!fs::is_regular_file(dir / name, ec)) throw unreadable("names a missing file: " + name);
  return dir / name;
}

std::string snapshot_commit(std::string_view name) {
  // Example: "index-abc-7.db" gives middle "abc-7" and commit "abc"; the older "index-abc.db"
  // gives middle "abc", which has no dash and is returned whole.
  std::string_view middle = name.substr(6, name.size() - 9);  // "index-" … ".db"
  size_t dash = middle.rfind('-');
  return std::string(dash == std::string_view::npos ? middle : middle.substr(0, dash));
}

sqlite::Database open_checked_snapshot(const fs::path& db_path) {
  try {
    auto db = sqlite::Database::open_readonly(db_path, /*immutable=*/false);
    auto value = [&](const char* sql) {
      auto stmt = db.prepare(sql);
      return stmt.step() ? stmt.column_int64(0) : 0;
    };
    // Counting the schema's rows forces the schema to be read, so a corrupt header fails here as a
    // DatabaseError.
    value("SELECT COUNT(*) FROM sqlite_master");
    // Example: 10 pages of 4096 bytes expect 40960; a 32768-byte file fails with "(32768 of 40960
    // bytes)".
    const auto expected = value("PRAGMA page_count") * value("PRAGMA page_size");
    std::error_code ec;
    const auto size = fs::file_size(db_path, ec);
    if (ec || static_cast<std::int64_t>(size) < expected) {
      throw SnapshotUnreadableError("the snapshot " + db_path.string() + " is truncated (" +
                                    std::to_string(ec ? 0 : size) + " of " +
                                    std::to_string(expected) + " bytes)");
    }
    return db;
  } catch (const sqlite::DatabaseError& e) {
    throw SnapshotUnreadableError("the snapshot " + db_path.string() +
                                  " cannot be read: " + e.what());
  }
}

std::optional<PublishedSnapshot> open_previous_snapshot(const std::string& slug,
                                                        const config::Root& root) {
  auto path = live_snapshot_path(slug, root);
  if (!path) return std::nullopt;
  return PublishedSnapshot{*path, open_checked_snapshot(*path)};
}

}  // namespace dravik::keeper
