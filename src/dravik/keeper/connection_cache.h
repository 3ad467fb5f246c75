// A bounded cache of read-only connections to live published snapshots,
// for servers answering many requests from a pool of threads.
//
// Each lookup reads the pointer file, so publishing a new version makes the
// next lookup open the new database: entries are keyed by (project, repo,
// branch, pointer content). That lookup also retires the superseded entry:
// the cache lets go of its connection, which closes (and so releases the
// retired database file, which publication deletes) as soon as the calls
// still holding it let go too; they keep using it until then. So does a
// lookup that finds nothing published any more. At most `max_size` entries
// are kept; the least recently used one is evicted and its connection
// closed. Connections are shared (SnapshotConnection): one closed by
// eviction or close_all() fails its holders' next use with "database is
// closed". All methods are thread-safe; pointer reads, database opens and
// metadata reads run outside the cache's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "dravik/config/config.h"
#include "dravik/keeper/index_metadata.h"
#include "dravik/keeper/snapshot_connection.h"

namespace dravik::keeper {

// A connection to the live version and that version's metadata (nullopt
// when its metadata file cannot be had).
using LiveConnection = std::pair<std::shared_ptr<SnapshotConnection>, std::optional<IndexMetadata>>;

class IndexConnectionCache {
 public:
  // Opens nothing. Throws ValueError when max_size < 1.
  explicit IndexConnectionCache(std::string filestore_root, std::int64_t max_size = 64);
  IndexConnectionCache(const IndexConnectionCache&) = delete;
  IndexConnectionCache& operator=(const IndexConnectionCache&) = delete;

  // The live version's connection (opened with mode=ro&immutable=1 on a
  // miss) and its metadata, read afresh on every call. Throws
  // IndexNotFoundError when nothing is published, the pointer is empty or
  // names a missing file ("pointer for <label> references missing file
  // <path>"); other pointer and open errors reach the caller unchanged.
  // A failed call leaves the cache unchanged.
  LiveConnection get_connection(std::string_view project, std::string_view repo,
                                std::string_view branch);

  // Closes every cached connection and empties the cache, which stays usable.
  void close_all();

 private:
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  struct Entry {
    Key key;
    std::shared_ptr<SnapshotConnection> connection;
  };
  using Lru = std::list<Entry>;  // least recently used first

  // Drops the entries of the coordinates without closing their connections.
  // REQUIRES: mutex_ is held.
  void retire(std::string_view project, std::string_view repo, std::string_view branch);

  const std::string filestore_root_;
  const std::size_t max_size_;
  std::mutex mutex_;  // guards entries_ and index_
  Lru entries_;
  std::map<Key, Lru::iterator> index_;
};

// The repositories' snapshots under dravik's data root, addressed by slug
// under config::PROJECT and config::BRANCH.

// A fresh, empty cache over config::data_dir(root).
std::unique_ptr<IndexConnectionCache> new_connection_cache(const config::Root& root = std::nullopt);

// The connection to the slug's live published snapshot and its metadata.
// Throws IndexNotFoundError when nothing is published.
LiveConnection get_connection(IndexConnectionCache& cache, std::string_view slug);

}  // namespace dravik::keeper
