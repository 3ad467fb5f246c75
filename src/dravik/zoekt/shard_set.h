// The shards of one shard directory as the server currently sees them.
//
// current() re-reads the directory listing on every call (cheap: one
// readdir and one stat per shard) and loads only shards that are new or
// whose file changed (another inode, size or modification time), so a
// re-index or a removal is visible to the next request without a restart.
// Unchanged shards stay loaded. A shard that cannot be read is reported
// once on the log and left out until its file changes. A missing directory
// holds no shards. Thread-safe: calls are serialised; the returned list is
// the caller's own snapshot and stays valid while shards are replaced.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>

#include "dravik/zoekt/search.h"

namespace dravik::zoekt {

class ShardSet {
 public:
  // `log` receives the load reports; it must outlive the set.
  ShardSet(std::filesystem::path directory, std::ostream& log);

  // The loaded shards, by repository name. Throws OsError when the
  // directory exists but cannot be listed.
  ShardList current();

 private:
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const;
  };
  struct Entry {
    FileIdentity identity;
    std::shared_ptr<const LoadedShard> shard;  // null: the file could not be read
  };

  const std::filesystem::path directory_;
  std::ostream& log_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by file name
};

}  // namespace dravik::zoekt
