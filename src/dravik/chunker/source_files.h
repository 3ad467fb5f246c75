// Selection of a repository's source files for the semantic index.
//
// iter_source_files walks the working tree (untracked files included), drops
// paths with a component named in config::IGNORED_DIRS, keeps regular files
// with a LANGUAGES suffix, and removes the untracked ones git ignores unless
// an include prefix force-includes them. Tracked files are never subject to
// ignore rules; git is asked once for the whole work tree
// (git::unignored_paths), never file by file. A symbolic link is followed
// only to a regular file inside the repository; links to directories are
// never entered, nor are submodules and other repositories nested in this
// one (directories with a ".git" entry). Stateless; each call runs at most
// one git child on the caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dravik::chunker {

struct SourceFile {
  std::filesystem::path path;  // the repository path as given, joined with rel_path
  std::string rel_path;        // below the repository root, "/"-separated

  bool operator==(const SourceFile&) const = default;
};

// The selected files, sorted by path component by component ("a/x.py"
// before "a.py"). A missing or unreadable directory contributes nothing; a
// repository path that is not a directory yields an empty list. Throws
// RuntimeError (git's GitError nested) when git cannot say which files it
// ignores, so that a failed check never lets ignored files in.
std::vector<SourceFile> iter_source_files(const std::filesystem::path& repo_path,
                                          const std::vector<std::string>& include_prefixes = {});

}  // namespace dravik::chunker
