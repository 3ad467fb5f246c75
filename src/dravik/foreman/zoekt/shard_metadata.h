// What a zoekt shard file says about itself: the index metadata and the
// repositories it holds, read from the JSON blobs that zoekt stores in the
// shard's table of contents ("metaData", "repoMetaData"). A "<shard>.meta"
// file beside the shard replaces the stored repository blob, as zoekt's own
// reader does.
//
// Only shards with a tagged table of contents (what zoekt has written since
// feature version 10) are read; anything else counts as unreadable. Pure
// apart from reading the files; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dravik::foreman {

struct ZoektBranch {
  std::string name;     // "HEAD" for what zoekt-git-index indexes by default
  std::string version;  // the commit id

  bool operator==(const ZoektBranch&) const = default;
};

struct ZoektShardRepository {
  std::string name;
  std::vector<ZoektBranch> branches;
  std::string index_options;  // zoekt's hash of its build options (ctags, size limits)
  bool tombstone = false;     // zoekt hides a tombstoned repository from search
};

struct ZoektShardMetadata {
  int format_version = 0;
  int feature_version = 0;
  std::vector<ZoektShardRepository> repositories;
};

// The metadata of the shard at `path`; nullopt when the file cannot be read
// or is not a shard of a layout described above (truncated, foreign, older).
std::optional<ZoektShardMetadata> read_zoekt_shard_metadata(const std::filesystem::path& path);

}  // namespace dravik::foreman
