// What zoekt-git-index is given to read: the repository itself, or, when its
// configuration sets a format extension, a view of the one commit the run
// indexes.
//
// zoekt-git-index reads a repository through a git library of its own, which
// refuses every repository format extension (extensions.worktreeConfig, which
// `git sparse-checkout` sets, an object format, a ref storage). Text search
// must not depend on them, so such a repository is given to it as a view: a
// bare repository with a plain configuration whose HEAD names the commit and
// whose one pack, written by git itself from the repository, holds that
// commit and its tree (and another commit's, so that a delta can be stacked
// on shards of that commit). A blob the repository lacks (a partial clone
// fetches blobs on demand) is left out of the pack, never fetched: zoekt
// skips its file. Nothing is written into the repository.
// Either way the path is named after the slug, as zoekt names the shards after
// the path. Runs git on the caller's thread; stateless.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dravik::foreman {

struct ZoektInput {
  std::filesystem::path path;
  // The tracked files of the commit whose blobs the repository lacks, in
  // git's order: zoekt cannot index them.
  std::vector<std::string> left_out;
};

// The path to give zoekt-git-index for `repo_path` in `dir` (which exists
// and belongs to the run), named so that zoekt names the repository and its
// shards `slug`: a symbolic link to `repo_path` (made absolute), or, for a
// repository whose configuration sets a format extension, the view of
// `commit`, also holding `also` when given and the repository still holds
// it; with the files left out of it. Throws git::GitError when git cannot
// tell the extensions or write the pack, OsError (std::filesystem_error)
// when a file cannot be made.
// REQUIRES: `slug` is one path component.
ZoektInput zoekt_input(const std::filesystem::path& dir, const std::filesystem::path& repo_path,
                       const std::string& slug, const std::string& commit,
                       const std::optional<std::string>& also = std::nullopt);

}  // namespace dravik::foreman
