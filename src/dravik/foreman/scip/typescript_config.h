// A tsconfig file as the TypeScript scratch tree carries it: its "extends"
// entries resolved the way TypeScript resolves them, those that lead nowhere
// left out (a fresh clone has no node_modules, so a base configuration from
// a package is missing; TypeScript would then refuse the whole project).
//
// What becomes of each "extends" entry (a text, or each text of a list):
//   - a path ("./", "../" or absolute), taken as TypeScript takes it (the
//     path, else the path with ".json" added) from the configuration's
//     directory in the repository: kept unchanged when it names a tracked
//     file, which the tree carries too; made absolute when it names a file
//     of the repository the tree lacks (an untracked one); left out when it
//     names nothing;
//   - a package name, looked up in the node_modules directories of the
//     configuration's directory and its parents: replaced by the absolute
//     path of the configuration file found (the named file, that name with
//     ".json", the package's "tsconfig", "exports" or "main" file, else its
//     tsconfig.json); when none has it, looked up the same way in the
//     repository's own package of that name (a workspace install links
//     it there) and taken as the path to what it finds; left out when
//     neither has it.
// The indexer is given nothing outside the repository: an entry is left out
// as well when it leads outside it (an absolute path elsewhere, a path that
// climbs out with "..", a file or package reached through a symbolic link
// that points out), or when a base it leads to that the tree does not carry
// extends, through any number of others, a file outside it. A path that
// lies outside by its text is never looked at.
// When an entry is left out because it names nothing, and the
// configuration sets no "baseUrl" of its own, its "paths" targets that are
// neither relative nor absolute are anchored at its folder ("src/*" as
// "./src/*"): the base left out most likely set "baseUrl" there, and
// TypeScript refuses such targets without one.
// Everything else is kept. Pure apart from reading the file system; safe
// to call from several threads.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/foreman/scip/typescript_workspace.h"

namespace dravik::foreman {

// The object of a tsconfig text, which may hold comments and trailing
// commas as TypeScript allows; nullopt when the text is no JSON object.
std::optional<Json> parse_tsconfig(const std::string& text);

struct ResolvedTsconfig {
  Json config;                             // with "extends" rewritten
  std::vector<std::string> tracked_bases;  // repository paths of the tracked files it extends
  // The "extends" entries left out, as written: those that name nothing,
  // and those that lead outside the repository.
  std::vector<std::string> dropped;
  std::vector<std::string> outside;
};

// Rewrites the "extends" of `config`, the settings of the tracked file at
// the repository path `config_path` of the repository at `repo_path`;
// `is_tracked` tells whether a repository path is a tracked file, and
// `workspace` holds the repository's own packages.
ResolvedTsconfig resolve_tsconfig_extends(Json config, const std::string& config_path,
                                          const std::filesystem::path& repo_path,
                                          const std::function<bool(const std::string&)>& is_tracked,
                                          const WorkspacePackages& workspace);

// True for a repository path named tsconfig*.json.
bool is_tsconfig(const std::string& path);

// The configurations scip-typescript reads in the repository at `repo_path`
// whose in-scope tracked files are `tracked`: each tsconfig*.json and each
// tracked file one of them extends (through any number of others), by
// repository path, as resolve_tsconfig_extends resolves them; nullopt for
// one that cannot be read or is no JSON object.
std::map<std::string, std::optional<ResolvedTsconfig>> resolve_repository_tsconfigs(
    const std::filesystem::path& repo_path, const std::set<std::string>& tracked);

}  // namespace dravik::foreman
