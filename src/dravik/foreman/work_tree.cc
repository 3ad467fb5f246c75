#include "dravik/foreman/work_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "dravik/base/fd.h"
#include "dravik/base/named_list.h"
#include "dravik/git/blob_id.h"
#include "dravik/git/git.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

namespace {

// Whether the work-tree file of `entry`, which git was told not to compare
// with its index, no longer holds the entry's blob: edited, or deleted
// (`gone_is_edited`: not so for a skip-worktree file, which a sparse
// checkout leaves out of the work tree on purpose). Sized first against
// the blob's size (`blob_size`, when the repository holds the blob), then
// hashed block by block: a file of any size costs no more memory than a
// block.
bool differs_unchecked(const fs::path& repo, const git::TrackedEntry& entry, bool gone_is_edited,
                       std::optional<std::uint64_t> blob_size) {
  struct stat info {};
  if (::lstat((repo / entry.path).c_str(), &info) != 0) return gone_is_edited;
  if (!S_ISREG(info.st_mode)) return false;  // a link or a submodule: git compares those
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (blob_size && *blob_size != size) return true;
  const Fd file(::open((repo / entry.path).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.is_open() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  return git::file_blob_id(file.get(), static_cast<std::uint64_t>(info.st_size), entry.object) !=
         entry.object;
}

}  // namespace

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
    return dirty_files(repo, git::unchecked_paths(repo));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<DirtyFiles> dirty_files(const fs::path& repo, const git::UncheckedPaths& unchecked) {
  try {
    DirtyFiles dirty{git::paths_differing_from_head(repo)};
    // git diff takes the index's word for the files it was told not to
    // compare: their edits are found here.
    std::vector<std::string> objects;
    for (const auto* entries : {&unchecked.assumed_unchanged, &unchecked.skip_worktree}) {
      for (const git::TrackedEntry& entry : *entries) objects.push_back(entry.object);
    }
    const auto sizes = git::blob_sizes(repo, objects);
    auto add = [&](const git::TrackedEntry& entry, bool gone_is_edited) {
      const auto size = sizes.find(entry.object);
      if (std::find(dirty.paths.begin(), dirty.paths.end(), entry.path) == dirty.paths.end() &&
          differs_unchecked(repo, entry, gone_is_edited,
                            size == sizes.end() ? std::nullopt : std::optional(size->second))) {
        dirty.paths.push_back(entry.path);
      }
    };
    for (const git::TrackedEntry& entry : unchecked.assumed_unchanged) add(entry, true);
    for (const git::TrackedEntry& entry : unchecked.skip_worktree) add(entry, false);
    return dirty;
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
  return text::first_and_more(paths, DIRTY_PATHS_NAMED, paths.size());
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
