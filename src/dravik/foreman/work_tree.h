// The work tree an indexing run covers, and how that work tree differs from
// the commit text search reads.
//
// A run indexes a whole work tree: a path inside one stands for its
// top-level directory. Text search is built from HEAD, while declarations,
// SCIP and semantic chunks are read from the work tree, so a tracked file
// that differs from HEAD is shown in two versions; every place that tells
// freshness names such files with dirty_note().
//
// Each call asks git afresh on the caller's thread, but for what it is
// handed; stateless, thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/clock.h"
#include "dravik/git/git.h"

namespace dravik::foreman {

// The top-level directory of the work tree that `resolved` (an absolute,
// resolved path) lies in; `resolved` itself when it is the top level or when
// git cannot tell (no work tree there: the run's own checks report that).
std::filesystem::path work_tree_root(const std::filesystem::path& resolved);

// The tracked files of a work tree that differ from its HEAD: what git diff
// lists, then the files git was told not to compare (assume-unchanged,
// skip-worktree) whose bytes are no longer their index blob's (a
// skip-worktree file missing from the work tree is left out by a sparse
// checkout, not deleted).
struct DirtyFiles {
  std::vector<std::string> paths;  // repository-relative, in git's order

  bool operator==(const DirtyFiles&) const = default;
};

// nullopt when git cannot tell (no work tree, no commit, git missing).
std::optional<DirtyFiles> dirty_files(const std::filesystem::path& repo);
// The same with the files git was told not to compare as a run read them
// (git::TrackedState::unchecked) instead of asking git again.
std::optional<DirtyFiles> dirty_files(const std::filesystem::path& repo,
                                      const git::UncheckedPaths& unchecked);

// How many of `dirty` were written after `since` (by their modification
// time; a deleted file counts as not written).
std::size_t written_after(const std::filesystem::path& repo, const DirtyFiles& dirty,
                          Timestamp since);

// How many paths a note names before it only counts the rest.
inline constexpr std::size_t DIRTY_PATHS_NAMED = 5;

// "<n> tracked file <one>", or "<n> tracked files <many>" for any other n.
std::string tracked_files(std::size_t n, std::string_view one, std::string_view many);

// The first DIRTY_PATHS_NAMED of `paths` joined by ", "[ and " and <k> more"].
std::string named_paths(const std::vector<std::string>& paths);

// "<n> tracked files differ from HEAD (<the first DIRTY_PATHS_NAMED>[ and <k>
// more]) — text search shows HEAD for them; declarations, SCIP and semantic
// chunks show the work tree" (singular for one file), and when
// `edited_since_run` of them were written after the last run: " as of the
// last run, before <k> of them were edited again".
// REQUIRES: dirty.paths is not empty.
std::string dirty_note(const DirtyFiles& dirty, std::size_t edited_since_run = 0);

}  // namespace dravik::foreman
