/*
 * Publishes an index snapshot into a repository's index folder and finds it again. copy_snapshot
 * copies the database under its versioned name and writes its metadata sidecar, and
 * publish_atomically then points the "current" file at that name. retire_superseded_snapshots
 * removes every other index-*.db with its sidecar, and open_previous_snapshot follows "current"
 * back to a read-only database. Every write is fsynced, so the copy is on disk before the pointer
 * names it.
 */
#include "dravik/foreman/publication.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "dravik/base/error.h"
#include "dravik/base/json.h"
#include "dravik/base/text.h"

namespace dravik::foreman {
namespace {

// Opens `path` with `flags`, fsyncs and closes it; throws OsError on failure.
void sync_path(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw os_error(errno, "open " + path.string());
  int rc = ::fsync(fd);
  // errno is saved before close(), which may overwrite it, so the thrown error is the fsync's.
  int err = errno;
  ::close(fd);
  if (rc != 0) throw os_error(err, "fsync " + path.string());
}

void write_file(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw os_error(errno, "open " + path.string());
  size_t done = 0;
  // write() may take fewer bytes than asked, so it loops until all are written and retries a call
  // interrupted by a signal.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw os_error(err, "write " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  // Syncs before closing so a file reported written is on disk; a failed fsync still closes the
  // descriptor.
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw os_error(err, "fsync " + path.string());
}

void remove_if_present(const fs::path& path) { fs::remove(path); }

}  // namespace

std::string metadata_name(const std::string& db_filename) {
  std::string base = db_filename;
  // "index-7.db" gives "index-7.metadata.json"; a name without ".db" is kept whole, so "x" gives
  // "x.metadata.json".
  if (text::ends_with(base, ".db")) base.resize(base.size() - 3);
  return base + ".metadata.json";
}

std::string metadata_json(const SnapshotMetadata& meta) {
  Json doc = Json::object();
  doc["project"] = std::string(config::PROJECT);
  doc["repo"] = meta.slug;
  doc["branch"] = std::string(config::BRANCH);
  doc["commit_sha"] = meta.commit_sha;
  doc["published_at"] = clock::isoformat(meta.published_at);
  doc["generation"] = meta.generation;
  doc["source_hash"] = meta.source_hash;
  return json::dump(doc);
}

void copy_snapshot(const fs::path& db_path, const fs::path& target_dir,
                   const std::string& versioned_name, const SnapshotMetadata& meta) {
  fs::create_directories(target_dir);
  const fs::path target = target_dir / versioned_name;
  fs::copy_file(db_path, target, fs::copy_options::overwrite_existing);
  // The copy takes the source's permission bits and is fsynced before its metadata is written.
  fs::permissions(target, fs::status(db_path).permissions());
  sync_path(target, O_RDONLY);
  write_file(target_dir / metadata_name(versioned_name), metadata_json(meta));
}

void publish_atomically(const fs::path& target_dir, const std::string& versioned_name) {
  // The process id keeps two publishers off the same temporary file; rename() then replaces
  // "current" in one step, so a reader sees either the old name or the new one.
  const fs::path tmp = target_dir / (".current.tmp-" + std::to_string(::getpid()));
  write_file(tmp, versioned_name);
  fs::rename(tmp, target_dir / "current");
  // Syncing the folder makes the rename itself durable.
  sync_path(target_dir, O_RDONLY | O_DIRECTORY);
}

std::vector<fs::path> retire_superseded_snapshots(const std::string& slug,
                                                  const config::Root& root,
                                                  const std::string& keep) {
  std::vector<fs::path> retired;
  const fs::path dir = config::index_dir(slug, root);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return retired;
  std::vector<fs::path> databases;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (text::starts_with(name, "index-") && text::ends_with(name, ".db")) {
      databases.push_back(entry.path());
    }
  }
  std::sort(databases.begin(), databases.end());
  for (const auto& db : databases) {
    std::string name = db.filename().string();
    // Every index-*.db except `keep` goes, in path order; removing a file that is already gone is
    // not an error.
    if (name == keep) continue;
    remove_if_present(db);
    remove_if_present(dir / metadata_name(name));
    retired.push_back(db);
  }
  return retired;
}

bool is_snapshot_file_name(const std::string& name) {
  // "index-" and ".db" take 9 characters, so at least one more must stand between them; with no
  // '/' or NUL the name stays a single entry of the index folder.
  return name.size() > 9 && text::starts_with(name, "index-") && text::ends_with(name, ".db") &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<sqlite::Database> open_previous_snapshot(const std::string& slug,
                                                       const config::Root& root) {
  const fs::path dir = config::index_dir(slug, root);
  const fs::path pointer = dir / "current";
  std::error_code ec;
  if (!fs::is_regular_file(pointer, ec)) return std::nullopt;
  std::string content;
  {
    std::ifstream in(pointer, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    content = buffer.str();
  }
  // A missing or unreadable pointer means no previous snapshot, but text that is not UTF-8 throws.
  if (!text::is_valid_utf8(content)) {
    throw ValueError("the snapshot pointer " + pointer.string() + " is not valid UTF-8");
  }
  // Surrounding whitespace such as a trailing newline is stripped; an empty or ill-formed name, or
  // one naming no regular file, again means no previous snapshot.
  std::string name = text::strip(content);
  if (name.empty() || !is_snapshot_file_name(name)) return std::nullopt;
  if (!fs::is_regular_file(dir / name, ec)) return std::nullopt;
  return sqlite::Database::open_readonly(dir / name, /*immutable=*/false);
}

bool index_has_navigation_data(sqlite::Database& conn) {
  auto count = [&](const char* sql) {
    auto stmt = conn.prepare(sql);
    return stmt.step() ? stmt.column_int64(0) : 0;
  };
  auto chunks = count("SELECT COUNT(*) FROM chunks");
  auto mentions = count("SELECT COUNT(*) FROM mentions");
  return chunks > 0 && mentions > 0;
}

}  // namespace dravik::foreman
