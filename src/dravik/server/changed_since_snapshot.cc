/*
 * Lists the work-tree files that differ from the live snapshot: git's paths that differ from HEAD
 * are filtered against what the snapshot recorded.
 */
#include "dravik/server/changed_since_snapshot.h"

#include <filesystem>

#include "dravik/declbase/tables.h"
#include "dravik/git/git.h"
#include "dravik/server/snapshot_files.h"
#include "dravik/symbols/database_path.h"

namespace dravik::server {

std::vector<std::string> files_changed_since_snapshot(sqlite::Database& db,
                                                      const RepoSnapshot& snapshot) {
  std::vector<std::string> candidates;
  try {
    candidates = git::paths_differing_from_head(snapshot.repo.path);
  } catch (const std::exception&) {
    return {};
  }
  const std::string snapshot_file = symbols::main_database_path(db);
  std::vector<std::string> changed;
  for (const std::string& path : candidates) {
    const SnapshotFile file{db, snapshot, snapshot_file, path};
    // A path the snapshot lacks counts only while it exists in the work tree.
    if (!snapshot_holds(file)) {
      std::error_code error;
      if (std::filesystem::exists(std::filesystem::path(snapshot.repo.path) / path, error)) {
        changed.push_back(path);
      }
      continue;
    }
    // A held file without a recorded hash is skipped, as there are no snapshot bytes to compare.
    if (declbase::recorded_file_hash(db, path) && !tree_holds_snapshot_bytes(file)) {
      changed.push_back(path);
    }
  }
  return changed;
}

}  // namespace dravik::server
