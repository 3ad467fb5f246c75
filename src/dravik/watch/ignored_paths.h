// Which changed paths inside a watched repository do not call for a re-index.
//
// `path` is relative to the watched root, so directories above the root (a
// checkout that happens to live under "venv/" or ".build/") never count. A
// path is ignored when one of its directories is ".git" or another name of
// config::IGNORED_DIRS() (version-control internals, dependency and build
// caches: every index run itself writes .git/config), or when its file name
// is an editor's scratch file:
//   *.swp *.swo *.swx   vim swap files
//   *~                  backup copies (vim, emacs and others)
//   .#*                 emacs lock links
//   4913                the file vim creates to probe a directory
// Pure function; thread-safe.
#pragma once

#include <filesystem>

namespace dravik::watch {

bool should_ignore_path(const std::filesystem::path& path);

}  // namespace dravik::watch
