/*
 * Keeps shared read-only connections to each coordinate's live snapshot, keyed by the pointer's
 * content. index_ maps each key to its place in entries_, a list in least-recently-used order, and
 * both change together under mutex_. retire lets go of entries without closing them, while
 * eviction and close_all close connections at once.
 */
#include "dravik/keeper/connection_cache.h"

#include <filesystem>

#include "dravik/base/error.h"
#include "dravik/keeper/snapshot_pointer.h"

namespace dravik::keeper {
namespace {

// Checked before the cast, where -1 would become the largest size_t.
std::size_t checked_max_size(std::int64_t max_size) {
  if (max_size < 1) {
    throw ValueError("a connection cache must hold at least one connection, not " +
                     std::to_string(max_size));
  }
  return static_cast<std::size_t>(max_size);
}

}  // namespace

IndexConnectionCache::IndexConnectionCache(std::string filestore_root, std::int64_t max_size)
    : filestore_root_(std::move(filestore_root)), max_size_(checked_max_size(max_size)) {}

LiveConnection IndexConnectionCache::get_connection(std::string_view project, std::string_view repo,
                                                    std::string_view branch) {
  std::string pointer;
  try {
    pointer = read_pointer(filestore_root_, project, repo, branch);
  } catch (const IndexNotFoundError&) {
    // A vanished or empty pointer also drops the coordinates' cached entries before the same error
    // is rethrown.
    std::lock_guard lock(mutex_);
    retire(project, repo, branch);
    throw;
  }
  // With the pointer in the key, a newly published version misses instead of reusing the old
  // connection.
  Key key{std::string(project), std::string(repo), std::string(branch), pointer};
  auto metadata = [&] { return read_metadata(filestore_root_, project, repo, branch, pointer); };
  {
    std::lock_guard lock(mutex_);
    if (auto hit = index_.find(key); hit != index_.end()) {
      // splice marks the hit most recently used without invalidating the iterator that index_
      // holds.
      entries_.splice(entries_.end(), entries_, hit->second);
      return {hit->second->connection, metadata()};
    }
  }

  auto path = detail::index_dir(filestore_root_, project, repo, branch) / pointer;
  if (!std::filesystem::exists(path)) {
    std::lock_guard lock(mutex_);
    retire(project, repo, branch);
    throw IndexNotFoundError("pointer for " + coordinate_label(project, repo, branch) +
                             " references missing file " + path.string());
  }
  auto connection = std::make_shared<SnapshotConnection>(
      sqlite::Database::open_readonly(path, /*immutable=*/true));

  {
    std::lock_guard lock(mutex_);
    // Another caller's concurrent miss under the same key is replaced too:
    // its connection stays with it.
    retire(project, repo, branch);
    index_[key] = entries_.insert(entries_.end(), Entry{key, connection});
    // With max_size 2, inserting a third key evicts the front entry, the one used longest ago.
    while (entries_.size() > max_size_) {
      entries_.front().connection->close();  // never waits for its holders
      index_.erase(entries_.front().key);
      entries_.pop_front();
    }
  }
  return {connection, metadata()};
}

void IndexConnectionCache::retire(std::string_view project, std::string_view repo,
                                  std::string_view branch) {
  // The empty pointer sorts first, so lower_bound lands on the coordinates' first key, and the
  // loop stops where project, repo or branch differ.
  auto entry =
      index_.lower_bound(Key{std::string(project), std::string(repo), std::string(branch), ""});
  while (entry != index_.end() && std::get<0>(entry->first) == project &&
         std::get<1>(entry->first) == repo && std::get<2>(entry->first) == branch) {
    entries_.erase(entry->second);
    entry = index_.erase(entry);
  }
}

void IndexConnectionCache::close_all() {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) entry.connection->close();
  entries_.clear();
  index_.clear();
}

std::unique_ptr<IndexConnectionCache> new_connection_cache(const config::Root& root) {
  return std::make_unique<IndexConnectionCache>(config::data_dir(root).string());
}

LiveConnection get_connection(IndexConnectionCache& cache, std::string_view slug) {
  return cache.get_connection(config::PROJECT, slug, config::BRANCH);
}

}  // namespace dravik::keeper
