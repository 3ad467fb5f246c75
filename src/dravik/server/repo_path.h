// Confinement of a path that comes from outside (a request, an agent's
// argument) to a repository's working tree: the dashboard's source slice and
// the agent tools that take a file both go through it. Also the lenient
// resolution it rests on, for comparing working-tree paths.
//
// A path is refused before it reaches the file system when it is empty,
// absolute, holds a NUL byte or a ".." component; otherwise it is resolved
// below the resolved root (symbolic links followed as far as they exist)
// and must stay there, compared component by component, so "/repo2" is not
// inside "/repo". Pure apart from reading link targets; thread-safe.
#pragma once

#include <filesystem>
#include <string>

namespace dravik::server {

enum class PathVerdict {
  inside,   // `relative` names the target below `root`
  invalid,  // refused as written
  escapes,  // resolves outside the root
};

struct ConfinedPath {
  PathVerdict verdict = PathVerdict::invalid;
  std::filesystem::path root;      // the repository root, resolved
  std::filesystem::path relative;  // the target relative to `root` ("." for the root)
};

ConfinedPath confine_to_repo(const std::filesystem::path& repo_root, const std::string& rel);

// `path` made absolute with its links resolved as far as it exists, or, when
// that fails, its absolute form normalised lexically. Never throws.
std::filesystem::path canonical_or_lexical(const std::filesystem::path& path);

}  // namespace dravik::server
