// Which writes inside a repository's git directory change what is checked
// out: a move of HEAD itself (checkout, a detached reset) or of the branch
// HEAD names (commit, reset, pull, merge), as a loose ref or in packed-refs.
// Everything else there (objects, the index, config, logs, other branches,
// fetched refs) is left to the work tree's own events or is no change of
// the checkout at all.
//
// git replaces these files by renaming a ".lock" file over them, so the
// path to test is the destination of a move as well as the source.
// Thread-safety: immutable after construction; moves_head() reads HEAD from
// disk and may run on any thread.
#pragma once

#include <filesystem>
#include <vector>

namespace dravik::watch {

class HeadRefs {
 public:
  // `git_dir`: the work tree's own git directory (holding HEAD);
  // `common_dir`: the one shared by its worktrees (holding refs/ and
  // packed-refs), the same directory outside linked worktrees.
  HeadRefs(std::filesystem::path git_dir, std::filesystem::path common_dir);

  // Whether a write of `path` (absolute) moves HEAD: it is HEAD, packed-refs,
  // or the loose ref of the branch HEAD names at the moment of the call.
  bool moves_head(const std::filesystem::path& path) const;

  // What to watch for those writes: the two git directories on their own
  // (HEAD, packed-refs), and refs/heads with everything below it (branch
  // names may hold slashes). Directories that do not exist are left out.
  struct Watched {
    std::filesystem::path directory;
    bool recursive;
  };
  std::vector<Watched> directories() const;

 private:
  const std::filesystem::path git_dir_;
  const std::filesystem::path common_dir_;
};

}  // namespace dravik::watch
