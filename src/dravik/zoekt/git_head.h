// What the indexer reads of a git repository: its committed HEAD tree and
// the repository's name, through the git program (never the working tree).
// Stateless; each call runs git afresh. Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dravik/base/error.h"

namespace dravik::zoekt {

// git failed or answered something unreadable.
DRAVIK_ERROR_KIND(GitError, Error);

// One file of the HEAD tree (submodule entries are not files).
struct TreeFile {
  std::string path;
  std::string object_id;
  std::int64_t size = 0;
};

// The commit id HEAD names. Throws GitError when there is none (not a
// repository, or no commit yet).
std::string head_commit(const std::filesystem::path& repo);

// Every file of the HEAD tree, recursively, in git's path order. Submodule
// entries are left out and not descended into.
std::vector<TreeFile> head_files(const std::filesystem::path& repo);

// The repository's own git setting zoekt.name (its local configuration)
// when it is set and not empty, else the name of the repository's directory.
std::string repository_name(const std::filesystem::path& repo);

// Reads the blobs `files` name, in order, and hands each file with its
// content to `use`. Reads in batches of bounded size, so memory stays near
// one batch whatever the repository's size.
void read_blobs(const std::filesystem::path& repo, const std::vector<TreeFile>& files,
                const std::function<void(const TreeFile&, std::string&&)>& use);

}  // namespace dravik::zoekt
