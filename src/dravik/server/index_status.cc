/*
 * Builds a repository's IndexStatus by reading the published snapshot's pointer and metadata from
 * the data root, then comparing the metadata's commit with the working tree's HEAD from git.
 * get_index_status returns an unindexed default when no pointer is read, an indexed status without
 * a snapshot when the metadata is missing, and otherwise a snapshot with freshness, dirty files
 * and how many of them changed after publication. dirty_fields turns such a snapshot into JSON
 * members; nothing is kept between calls.
 */
#include "dravik/server/index_status.h"

#include <algorithm>
#include <utility>

#include "dravik/base/clock.h"
#include "dravik/config/config.h"
#include "dravik/git/git.h"
#include "dravik/keeper/index_metadata.h"
#include "dravik/keeper/snapshot_pointer.h"

namespace dravik::server {
namespace {

// The commit at HEAD of the working tree at `repo_path`, or nullopt when it
// is no git work tree, has no commit, or git cannot be run.
std::optional<std::string> head_commit(const std::filesystem::path& repo_path) {
  // Any exception git::head throws becomes nullopt, so a failing git leaves freshness unknown
  // instead of failing the whole status call.
  try {
    std::string sha = git::head(repo_path);
    // An empty sha is treated like no commit at all.
    if (sha.empty()) return std::nullopt;
    return sha;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string_view freshness_value(Freshness freshness) {
  switch (freshness) {
    case Freshness::fresh:
      return "fresh";
    case Freshness::stale:
      return "stale";
    case Freshness::unknown:
      // Breaks out to the shared return, so a value outside the three enumerators also reads as
      // "unknown".
      break;
  }
  return "unknown";
}

Json dirty_fields(const SnapshotStatus& snapshot) {
  // Without dirty information (HEAD unreadable, or git could not tell) dirtyFiles is null and no
  // paths or note are added.
  if (!snapshot.dirty) return {{"dirtyFiles", nullptr}};
  const std::vector<std::string>& paths = snapshot.dirty->paths;
  Json fields = {{"dirtyFiles", paths.size()}};
  // A clean work tree reports dirtyFiles 0 with no dirtyPaths or dirtyNote.
  if (paths.empty()) return fields;
  // Only the first DIRTY_PATHS_NAMED paths are named: were the limit 5 with 12 dirty files,
  // dirtyFiles is 12 and dirtyPaths lists 5.
  fields["dirtyPaths"] = std::vector<std::string>(
      paths.begin(), paths.begin() + std::min(paths.size(), foreman::DIRTY_PATHS_NAMED));
  fields["dirtyNote"] = foreman::dirty_note(*snapshot.dirty, snapshot.dirty_since_published);
  return fields;
}

IndexStatusService::IndexStatusService(std::filesystem::path data_root)
    : data_root_(std::move(data_root)) {}

IndexStatus IndexStatusService::get_index_status(std::string_view slug,
                                                 const std::filesystem::path& repo_path) const {
  const std::string root = data_root_.string();
  std::string pointer;
  try {
    // A missing index and a slug rejected as a value both yield the default, unindexed status; any
    // other exception propagates to the caller.
    pointer = keeper::read_pointer(root, config::PROJECT, slug, config::BRANCH);
  } catch (const keeper::IndexNotFoundError&) {
    return {};
  } catch (const ValueError&) {
    return {};
  }
  IndexStatus status{.indexed = true};
  auto metadata = keeper::read_metadata(root, config::PROJECT, slug, config::BRANCH, pointer);
  // Unreadable metadata still counts as indexed, but carries no snapshot.
  if (!metadata) return status;

  SnapshotStatus snapshot{.commit = metadata->commit_sha,
                          .generation = metadata->generation,
                          .published_at = metadata->published_at,
                          .head = head_commit(repo_path)};
  // Freshness is decided only when both HEAD and the published commit are known; otherwise it
  // stays unknown.
  if (snapshot.head && snapshot.commit) {
    snapshot.freshness = *snapshot.head == *snapshot.commit ? Freshness::fresh : Freshness::stale;
  }
  snapshot.stale = snapshot.freshness == Freshness::stale;
  // Dirty files are asked for only when HEAD was read, so without a readable HEAD dirty stays
  // nullopt.
  if (snapshot.head) snapshot.dirty = foreman::dirty_files(repo_path);
  const std::optional<Timestamp> published =
      snapshot.published_at ? clock::parse_iso(*snapshot.published_at) : std::nullopt;
  // written_after needs both the dirty list and a publish time that parses; otherwise
  // dirty_since_published stays 0.
  if (snapshot.dirty && published) {
    snapshot.dirty_since_published = foreman::written_after(repo_path, *snapshot.dirty, *published);
  }
  status.snapshot = std::move(snapshot);
  return status;
}

}  // namespace dravik::server
