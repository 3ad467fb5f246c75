// The tree scip-typescript indexes: the repository's tracked files that
// TypeScript reads, laid out under their repository paths in the run's
// scratch directory, with the tsconfig files rewritten so that a base
// configuration the machine lacks costs types, not the project.
//
// Running the indexer on this tree instead of the working tree lets the run
// change configurations without writing into the working tree, and only
// tracked files become documents. Paths in the index stay relative to the
// repository root, since the tree has the same layout.
//
// What the tree holds:
//   - every in-scope tracked .ts, .tsx, .mts, .cts, .js, .jsx, .mjs, .cjs
//     and .json file: a hard link to the run's captured copy (a copy where
//     the file system refuses links), or a copy of the working tree's file
//     up to the capture's size limit;
//   - each tracked tsconfig*.json, and each tracked file such a file
//     extends, rewritten by resolve_tsconfig_extends, which leaves out a
//     base outside the repository (unchanged when it is no JSON object);
//   - each tracked package.json whose "name" is longer than
//     MAX_PACKAGE_NAME_CHARS rewritten with the name cut to that length,
//     since every symbol of the package carries its name;
//   - a package.json of "{}" at the root when the repository tracks none,
//     so that symbols of files outside every package are named from the
//     root, as the indexer names them in the working tree;
//   - for every directory of the tree whose working-tree counterpart has a
//     node_modules directory, a symbolic link to it, so that installed
//     packages resolve as they do in the working tree;
//   - when the working tree has no node_modules at its root (a fresh
//     clone), a node_modules directory at the tree's root linking each of
//     the repository's own packages (workspace_packages) under its name to
//     its directory in the tree, as a workspace install would, each such
//     package.json rewritten so that the entries it names that a build
//     would write lead to their sources (entries_at_sources).
// Runs on the caller's thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dravik/declbase/manifest.h"

namespace dravik::foreman {

// The longest package name the indexer is given, npm's own limit.
inline constexpr std::size_t MAX_PACKAGE_NAME_CHARS = 214;

struct TypeScriptScipTree {
  std::filesystem::path root;
  // Repository paths of the tracked tsconfig.json files: the projects.
  std::set<std::string> projects;
  // Repository paths of the configurations the tree carries rewritten,
  // which a project of our own may extend.
  std::set<std::string> readable_configs;
  // The configurations each readable configuration lists as references
  // (repository paths), which the indexer indexes with it.
  std::map<std::string, std::vector<std::string>> references;
  // "<config> extends <entry>" for each "extends" entry left out because it
  // names nothing, and for each left out because it leads outside the
  // repository.
  std::vector<std::string> missing_bases;
  std::vector<std::string> outside_bases;
  // True when one of them names a package rather than a path, which
  // installing the project's packages would bring.
  bool missing_a_package = false;
  // Repository paths of the package.json files whose name the tree cuts.
  std::vector<std::string> capped_names{};
  // The working tree's node_modules folders the tree links.
  std::vector<std::filesystem::path> node_modules{};
};

// Builds the tree in <scratch>/scip-typescript. Throws OsError when the tree
// cannot be written.
TypeScriptScipTree build_typescript_scip_tree(const std::filesystem::path& repo_path,
                                              const declbase::SourceManifest& manifest,
                                              const std::filesystem::path& scratch);

// What scip-typescript would find beyond the tracked files, as one text:
// the node_modules directories the tree would link and where each
// configuration's "extends" leads. A converted index is reused only while
// it stays the same, so installing the project's packages brings their
// types (and the base configurations) into the next run.
std::string typescript_environment(const std::filesystem::path& repo_path,
                                   const declbase::SourceManifest& manifest);

}  // namespace dravik::foreman
