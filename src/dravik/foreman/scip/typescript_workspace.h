// The repository's own packages by name, as a workspace install links them
// into node_modules. A fresh clone has no such links: the TypeScript scratch
// tree makes them, so that one package's imports of another by name, and a
// tsconfig that extends a configuration package of the repository, resolve
// to the repository's own files. Pure apart from reading the working tree;
// safe to call from several threads.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "dravik/base/json.h"

namespace dravik::foreman {

// Package name -> the repository directory of its package.json.
using WorkspacePackages = std::map<std::string, std::string>;

// The tracked package.json files below the root (`tracked` holds the
// repository paths of the in-scope tracked files) whose "name" is a package
// name ("name" or "@scope/name"); a name two of them bear is left out, since
// which one an import means cannot be told.
WorkspacePackages workspace_packages(const std::filesystem::path& repo_path,
                                     const std::set<std::string>& tracked);

// The package.json `manifest` of the package in the repository directory
// `directory` with its entry points led to the package's sources where
// they name files the repository does not track (`tracked`): a fresh
// clone lacks the build output that "exports", "types", "typings",
// "module" and "main" name. An entry is kept when TypeScript finds it (the
// file, or a ".ts", ".tsx" or ".d.ts" beside a ".js" one); otherwise it
// becomes the tracked source it was built from: its path without the
// suffix, leading folders dropped one by one, below the package or its
// src/, as a TypeScript file or a folder's index file (dist/node/index.d.ts
// of src/node/index.ts; dist/http/index.js of src/http.ts too). A package without "types" that has
// such a source of its own entry gets it as "types". nullopt when nothing changes.
std::optional<Json> entries_at_sources(const Json& manifest, const std::string& directory,
                                       const std::set<std::string>& tracked);

// The package name a module specifier starts with and the rest of it:
// {"@scope/name", "sub/file"} for "@scope/name/sub/file", {"name", ""} for
// "name".
std::pair<std::string, std::string> split_package_specifier(const std::string& specifier);

}  // namespace dravik::foreman
