/*
 * Keeps a per-file cache of loaded shards for one directory. Under the mutex, current() lists the
 * shard names, stats each file, reuses the cached Entry when its FileIdentity is unchanged, and
 * loads the rest. The rebuilt map replaces entries_, so files gone from the listing drop out. A
 * failed load is cached as an Entry with a null shard and the file's identity, so it is not
 * retried or logged again until the file changes.
 */
#include "dravik/zoekt/shard_set.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "dravik/base/error.h"
#include "dravik/zoekt/shard_name.h"

namespace dravik::zoekt {
namespace {

// Shard files in `directory` by name; empty when it does not exist.
std::set<std::string> shard_names(const std::filesystem::path& directory) {
  std::set<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) {
    // A missing directory gives an empty set, and current() then empties entries_.
    if (errno == ENOENT) return names;
    throw os_error(errno, "cannot list " + directory.string());
  }
  while (const dirent* entry = readdir(listing)) {
    // The listing also holds "." and "..", temporary ".tmp" names and other files; only names with
    // the finished-shard shape are kept.
    if (is_shard_file_name(entry->d_name)) names.insert(entry->d_name);
  }
  closedir(listing);
  return names;
}

}  // namespace

bool ShardSet::FileIdentity::operator==(const FileIdentity& other) const {
  // Device, inode, size and both parts of the modification time must all match. A file replaced by
  // a rename gets a new inode even when its size and time are the same.
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

ShardSet::ShardSet(std::filesystem::path directory, std::ostream& log)
    : directory_(std::move(directory)), log_(log) {}

ShardList ShardSet::current() {
  std::lock_guard lock(mutex_);
  const std::set<std::string> names = shard_names(directory_);
  std::map<std::string, Entry> refreshed;
  for (const std::string& name : names) {
    const std::filesystem::path path = directory_ / name;
    struct stat info {};
    // A file skipped here is not put into refreshed, so its cached entry is dropped as well.
    if (stat(path.c_str(), &info) != 0) continue;  // removed since the listing
    const FileIdentity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    const auto known = entries_.find(name);
    // Reuse copies the shared pointer, not the loaded shard.
    if (known != entries_.end() && known->second.identity == identity) {
      refreshed.emplace(name, known->second);
      continue;
    }
    // The shard starts out null. If load_shard throws an Error, this null entry is still stored
    // with the current identity.
    Entry entry{identity, nullptr};
    try {
      entry.shard = std::make_shared<const LoadedShard>(load_shard(path));
      log_ << "loaded shard " << path.string() << ": " << entry.shard->documents.size()
           << " documents" << std::endl;
    } catch (const Error& error) {
      log_ << "cannot load shard " << path.string() << ": " << error.what() << std::endl;
    }
    refreshed.emplace(name, std::move(entry));
  }
  entries_ = std::move(refreshed);
  ShardList shards;
  for (const auto& [name, entry] : entries_) {
    if (entry.shard) shards.push_back(entry.shard);
  }
  // entries_ iterates by file name, and the stable sort by repository keeps that order within one
  // repository. For one format version, that order is the number order.
  std::stable_sort(shards.begin(), shards.end(),
                   [](const auto& a, const auto& b) { return a->repository < b->repository; });
  return shards;
}

}  // namespace dravik::zoekt
