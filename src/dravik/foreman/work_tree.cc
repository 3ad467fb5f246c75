#include "dravik/foreman/work_tree.h"

#include <sys/stat.h>

#include "dravik/git/git.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

fs::path work_tree_root(const fs::path& resolved) {
  try {
    const fs::path top = git::toplevel(resolved);
    if (!top.empty()) return top;
  } catch (const std::exception&) {
  }
  return resolved;
}

std::optional<DirtyFiles> dirty_files(const fs::path& repo) {
  try {
    return DirtyFiles{git::paths_differing_from_head(repo)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::size_t written_after(const fs::path& repo, const DirtyFiles& dirty, Timestamp since) {
  std::size_t count = 0;
  for (const std::string& path : dirty.paths) {
    struct stat info {};
    if (::stat((repo / path).c_str(), &info) != 0) continue;
    const double written = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
    if (written > clock::epoch_seconds(since)) ++count;
  }
  return count;
}

std::string tracked_files(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + (n == 1 ? " tracked file " : " tracked files ") +
         std::string(n == 1 ? one : many);
}

std::string named_paths(const std::vector<std::string>& paths) {
  const std::size_t n = paths.size();
  std::string named;
  for (std::size_t i = 0; i < n && i < DIRTY_PATHS_NAMED; ++i) named += (i ? ", " : "") + paths[i];
  if (n > DIRTY_PATHS_NAMED) named += " and " + std::to_string(n - DIRTY_PATHS_NAMED) + " more";
  return named;
}

std::string dirty_note(const DirtyFiles& dirty, std::size_t edited_since_run) {
  const std::size_t n = dirty.paths.size();
  std::string note = tracked_files(n, "differs", "differ") + " from HEAD (" +
                     named_paths(dirty.paths) + ") — text search shows HEAD for " +
                     (n == 1 ? "it" : "them") +
                     "; declarations, SCIP and semantic chunks show the work tree";
  if (edited_since_run > 0) {
    note += " as of the last run, before " +
            (n == 1 ? std::string("it was") : std::to_string(edited_since_run) + " of them were") +
            " edited again";
  }
  return note;
}

}  // namespace dravik::foreman
