// Selection of a repository's source files for the semantic index.
//
// iter_source_files walks the working tree (untracked files included), drops
// paths with a component named in config::IGNORED_DIRS, keeps regular files
// with a LANGUAGES suffix, and removes those git ignores unless an include
// prefix force-includes them. A symbolic link is followed only to a regular
// file inside the repository; links to directories are never entered.
// Stateless; each call runs at most one git child on the caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace dravik::chunker {

struct SourceFile {
  std::filesystem::path path;  // the repository path as given, joined with rel_path
  std::string rel_path;        // below the repository root, "/"-separated

  bool operator==(const SourceFile&) const = default;
};

// The selected files, sorted by path component by component ("a/x.py"
// before "a.py"). A missing or unreadable directory contributes nothing; a
// repository path that is not a directory yields an empty list.
std::vector<SourceFile> iter_source_files(const std::filesystem::path& repo_path,
                                          const std::vector<std::string>& include_prefixes = {});

// The subset of `rel_paths` that git reports as ignored, asked once through
// `git check-ignore --stdin -z` within 30 seconds (NUL-separated, so every
// file name comes back byte for byte). Fails open: git missing, a
// time-out, an operating-system error or any non-zero exit yields the empty
// set. An empty `rel_paths` starts no git.
std::unordered_set<std::string> gitignored(const std::filesystem::path& repo_path,
                                           const std::vector<std::string>& rel_paths);

}  // namespace dravik::chunker
