// The repository's own packages by name, as a workspace install links them
// into node_modules. A fresh clone has no such links: the TypeScript scratch
// tree makes them, so that one package's imports of another by name, and a
// tsconfig that extends a configuration package of the repository, resolve
// to the repository's own files. Pure apart from reading the working tree;
// safe to call from several threads.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace dravik::foreman {

// Package name -> the repository directory of its package.json.
using WorkspacePackages = std::map<std::string, std::string>;

// The tracked package.json files below the root (`tracked` holds the
// repository paths of the in-scope tracked files) whose "name" is a package
// name ("name" or "@scope/name"); a name two of them bear is left out, since
// which one an import means cannot be told.
WorkspacePackages workspace_packages(const std::filesystem::path& repo_path,
                                     const std::set<std::string>& tracked);

// The package name a module specifier starts with and the rest of it:
// {"@scope/name", "sub/file"} for "@scope/name/sub/file", {"name", ""} for
// "name".
std::pair<std::string, std::string> split_package_specifier(const std::string& specifier);

}  // namespace dravik::foreman
