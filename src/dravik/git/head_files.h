// The commit HEAD of a work tree names, read from the repository's own
// files instead of from a git process: HEAD in the work tree's git
// directory (".git", or the directory a ".git" file names for a linked
// worktree), and the branch it names as a loose ref or in packed-refs of
// the directory the worktrees share.
//
// Only the plain layouts are read: anything else (a GIT_DIR or
// GIT_COMMON_DIR in the environment, a ref that is not a branch, a branch
// found nowhere, another ref storage, text that is no object id) gives
// nullopt, and the caller asks git. Reads files only; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dravik::git {

std::optional<std::string> head_from_files(const std::filesystem::path& work_tree);

}  // namespace dravik::git
