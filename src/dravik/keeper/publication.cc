#include "dravik/keeper/publication.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "dravik/base/error.h"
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
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw os_error(err, "write " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw os_error(err, "fsync " + path.string());
}

}  // namespace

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
  fs::permissions(target, fs::status(db_path).permissions());
  sync_path(target, O_RDONLY);
  write_file(target_dir / metadata_file_name(versioned_name), metadata_json(meta));
}

void publish_atomically(const fs::path& target_dir, const std::string& versioned_name) {
  const fs::path tmp =
      target_dir / ("." + std::string(POINTER_FILENAME) + ".tmp-" + std::to_string(::getpid()));
  write_file(tmp, versioned_name);
  fs::rename(tmp, target_dir / POINTER_FILENAME);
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
    if (name == keep) continue;
    fs::remove(db);
    fs::remove(dir / metadata_file_name(name));
    retired.push_back(db);
  }
  return retired;
}

std::optional<sqlite::Database> open_previous_snapshot(const std::string& slug,
                                                       const config::Root& root) {
  const fs::path dir = config::index_dir(slug, root);
  const fs::path pointer = dir / POINTER_FILENAME;
  std::error_code ec;
  if (!fs::is_regular_file(pointer, ec)) return std::nullopt;
  std::optional<std::string> content;
  try {
    content = detail::read_file_if_present(pointer);
  } catch (const OsError&) {
    return std::nullopt;
  }
  if (!content) return std::nullopt;
  if (!text::is_valid_utf8(*content)) {
    throw ValueError("the snapshot pointer " + pointer.string() + " is not valid UTF-8");
  }
  std::string name = text::strip(*content);
  if (!is_snapshot_name(name)) return std::nullopt;
  if (!fs::is_regular_file(dir / name, ec)) return std::nullopt;
  return sqlite::Database::open_readonly(dir / name, /*immutable=*/false);
}

}  // namespace dravik::keeper
