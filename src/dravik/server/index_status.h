// The index status of one repository as the tool layer reports it: whether
// a snapshot is published, how its commit compares with the working tree's
// HEAD, and which tracked files of the working tree differ from HEAD (text
// search shows HEAD for them, the other layers the working tree).
//
// Reads the pointer and metadata files and asks git for HEAD and the
// differing files on every call; nothing is cached. Stateless after
// construction; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/foreman/work_tree.h"

namespace dravik::server {

enum class Freshness {
  fresh,    // the published commit is the working tree's HEAD
  stale,    // HEAD has moved on since the snapshot was published
  unknown,  // HEAD cannot be read, or the metadata names no commit
};

// "fresh", "stale" or "unknown".
std::string_view freshness_value(Freshness freshness);

// The published snapshot compared with the working tree.
struct SnapshotStatus {
  std::optional<std::string> commit{};  // the published commit
  Freshness freshness = Freshness::unknown;
  bool stale = false;  // freshness == Freshness::stale
  std::optional<std::string> generation{};
  std::optional<std::string> published_at{};
  std::optional<std::string> head{};  // the working tree's HEAD, when readable
  // The tracked files that differ from HEAD now; nullopt when git cannot
  // tell.
  std::optional<foreman::DirtyFiles> dirty{};
  // How many of them were written after the snapshot was published (so its
  // declarations do not show them either).
  std::size_t dirty_since_published = 0;

  bool operator==(const SnapshotStatus&) const = default;
};

struct IndexStatus {
  bool indexed = false;  // a pointer names a published database
  // nullopt when nothing is published or the version's metadata cannot be
  // read.
  std::optional<SnapshotStatus> snapshot{};

  bool operator==(const IndexStatus&) const = default;
};

// {"dirtyFiles": n} (null when git cannot tell), and for a dirty work tree
// "dirtyPaths" (the first foreman::DIRTY_PATHS_NAMED) and "dirtyNote"
// (foreman::dirty_note).
Json dirty_fields(const SnapshotStatus& snapshot);

class IndexStatusService {
 public:
  // `data_root` holds the snapshot store; nothing is read here.
  explicit IndexStatusService(std::filesystem::path data_root);

  // The status of `slug`'s published snapshot against the HEAD of
  // `repo_path`. A slug with nothing published (or one that is no plain
  // name) is not indexed. Throws OsError when the pointer file exists but
  // cannot be read.
  IndexStatus get_index_status(std::string_view slug, const std::filesystem::path& repo_path) const;

 private:
  const std::filesystem::path data_root_;
};

}  // namespace dravik::server
