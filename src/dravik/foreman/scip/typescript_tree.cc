/*
 * Builds the scratch tree scip-typescript indexes and describes, as one text, the environment it
 * would see beyond the tracked files. The build places in-scope source files first, then records
 * tsconfig.json files as projects and writes the resolved configurations with their references. It
 * then caps package names, adds a root package.json when none is tracked, links working-tree
 * node_modules, and, without a root node_modules, links workspace packages. Later steps read the
 * tree's copies written by earlier ones, so the order matters. typescript_environment reuses the
 * same node_modules search and tsconfig resolution, so its text follows what the build would link
 * and extend.
 */
#include "dravik/foreman/scip/typescript_tree.h"

#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include "dravik/base/error.h"
#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/scip/typescript_config.h"
#include "dravik/foreman/scip/typescript_workspace.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// The suffixes of files placed in the tree, and of files whose directories are searched for
// node_modules; ".json" also brings in package.json and JSON the sources import.
constexpr std::array<std::string_view, 9> TREE_SUFFIXES = {".ts",  ".tsx", ".mts", ".cts", ".js",
                                                           ".jsx", ".mjs", ".cjs", ".json"};

bool read_by_typescript(const std::string& path) {
  const auto suffix = text::path_suffix(path);
  if (!suffix) return false;
  for (std::string_view known : TREE_SUFFIXES) {
    if (*suffix == known) return true;
  }
  return false;
}

// The tracked configurations the "references" of `config` (at the
// repository path `config_path`) name: a tracked file, else a directory's
// tracked tsconfig.json.
std::vector<std::string> referenced_configs(const Json& config, const std::string& config_path,
                                            const std::set<std::string>& tracked) {
  std::vector<std::string> out;
  if (!config.contains("references") || !config["references"].is_array()) return out;
  const fs::path directory = fs::path(config_path).parent_path();
  for (const Json& reference : config["references"]) {
    if (!reference.is_object() || !reference.contains("path") || !reference["path"].is_string()) {
      continue;
    }
    // The path is resolved from the configuration's directory and normalised:
    // "packages/app/tsconfig.json" naming "../lib" tries "packages/lib" as a file, then
    // "packages/lib/tsconfig.json". An untracked target is dropped.
    const fs::path target = (directory / reference["path"].get<std::string>()).lexically_normal();
    for (const fs::path& candidate : {target, target / "tsconfig.json"}) {
      if (tracked.contains(candidate.generic_string())) {
        out.push_back(candidate.generic_string());
        break;
      }
    }
  }
  return out;
}

// Writes the tree's copy of each configuration of the repository.
void write_configs(const fs::path& repo_path, const std::set<std::string>& tracked,
                   TypeScriptScipTree& tree) {
  for (auto& [path, resolved] : resolve_repository_tsconfigs(repo_path, tracked)) {
    // A configuration that cannot be resolved is copied as it is (when read_tracked yields bytes),
    // but it gets no references entry and never enters readable_configs, so no project of our own
    // extends it.
    if (!resolved) {
      if (auto bytes = read_tracked(repo_path, path, declbase::MAX_SOURCE_BYTES)) {
        write_tree_file(tree.root / path, *bytes);
      }
      continue;
    }
    for (const std::string& entry : resolved->dropped) {
      tree.missing_bases.push_back(path + " extends " + entry);
      // An entry starting with neither '.' nor '/' is counted as a package name.
      if (!entry.starts_with('.') && !entry.starts_with('/')) tree.missing_a_package = true;
    }
    for (const std::string& entry : resolved->outside) {
      tree.outside_bases.push_back(path + " extends " + entry);
    }
    tree.references[path] = referenced_configs(resolved->config, path, tracked);
    write_tree_file(tree.root / path, resolved->config.dump(2));
    tree.readable_configs.insert(path);
  }
}

// Rewrites the tree's copy of each tracked package.json whose name is longer
// than MAX_PACKAGE_NAME_CHARS, with the name cut to that length.
void cap_package_names(const std::set<std::string>& tracked, TypeScriptScipTree& tree) {
  for (const std::string& path : tracked) {
    if (fs::path(path).filename() != "package.json") continue;
    // This reads the tree's copy, which the source loop placed since ".json" is a tree suffix. An
    // unparsable or nameless manifest keeps that copy.
    const std::optional<std::string> bytes =
        read_tracked(tree.root, path, declbase::MAX_SOURCE_BYTES);
    if (!bytes) continue;
    Json manifest;
    try {
      manifest = json::parse(*bytes);
    } catch (const ValueError&) {
      continue;
    }
    if (!manifest.is_object() || !manifest.contains("name") || !manifest["name"].is_string()) {
      continue;
    }
    const std::string& name = manifest["name"].get_ref<const std::string&>();
    // A name exactly at the limit stays; a longer one is cut to MAX_PACKAGE_NAME_CHARS as
    // text::length counts them.
    if (text::length(name) <= MAX_PACKAGE_NAME_CHARS) continue;
    manifest["name"] = text::slice(name, 0, MAX_PACKAGE_NAME_CHARS);
    write_tree_file(tree.root / path, json::dump(manifest));
    tree.capped_names.push_back(path);
  }
}

// Rewrites the tree's copy of the package.json in `dir` so that the
// entries a build would write lead to their sources (entries_at_sources).
void lead_entries_to_sources(const std::string& dir, const std::set<std::string>& tracked,
                             const TypeScriptScipTree& tree) {
  const std::string path = (fs::path(dir) / "package.json").generic_string();
  const std::optional<std::string> bytes =
      read_tracked(tree.root, path, declbase::MAX_SOURCE_BYTES);
  // A missing or unparsable manifest leaves the tree's copy unchanged, and so does one for which
  // entries_at_sources yields nothing.
  const std::optional<Json> manifest = bytes ? parse_tsconfig(*bytes) : std::nullopt;
  if (!manifest) return;
  if (const std::optional<Json> sourced = entries_at_sources(*manifest, dir, tracked)) {
    write_tree_file(tree.root / path, json::dump(*sourced));
  }
}

// Every in-scope path, of any language, so that configurations, package.json files and workspace
// discovery all see the full tracked set.
std::set<std::string> in_scope_paths(const declbase::SourceManifest& manifest) {
  std::set<std::string> tracked;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (entry.in_scope) tracked.insert(entry.file_path);
  }
  return tracked;
}

// The directories (repository paths) whose working-tree counterpart has a
// node_modules directory: those of the files TypeScript reads and their
// parents.
std::set<fs::path> module_directories(const fs::path& repo_path,
                                      const std::set<std::string>& tracked) {
  std::set<fs::path> seen;
  std::set<fs::path> found;
  for (const std::string& path : tracked) {
    if (!read_by_typescript(path)) continue;
    // Each walk climbs from the file's directory to the empty path, the root, and stops at a
    // directory already visited, whose parents were visited too. After "a/b/x.ts", the walk for
    // "a/c/y.ts" checks "a/c" and stops at "a".
    for (fs::path dir = fs::path(path).parent_path();; dir = dir.parent_path()) {
      if (!seen.insert(dir).second) break;
      std::error_code ignored;
      // A directory whose check fails counts as having no node_modules.
      if (fs::is_directory(repo_path / dir / "node_modules", ignored)) found.insert(dir);
      if (dir.empty()) break;
    }
  }
  return found;
}

}  // namespace

TypeScriptScipTree build_typescript_scip_tree(const fs::path& repo_path,
                                              const declbase::SourceManifest& manifest,
                                              const fs::path& scratch) {
  TypeScriptScipTree tree{scratch / "scip-typescript", {}, {}, {}, {}, {}};
  fs::create_directories(tree.root);
  const std::set<std::string> tracked = in_scope_paths(manifest);
  for (const declbase::CapturedFile& entry : manifest.entries) {
    const std::string& path = entry.file_path;
    // tsconfig files are skipped here because write_configs writes them, resolved.
    if (!entry.in_scope || is_tsconfig(path) || !read_by_typescript(path)) continue;
    if (entry.source_path) {
      place_file(tree.root / path, *entry.source_path);
    } else if (auto bytes = read_tracked(repo_path, path, declbase::MAX_SOURCE_BYTES)) {
      write_tree_file(tree.root / path, *bytes);
    }
  }
  for (const std::string& path : tracked) {
    // Only files named exactly tsconfig.json become projects; other tsconfig*.json files are still
    // written as configurations.
    if (fs::path(path).filename() == "tsconfig.json") tree.projects.insert(path);
  }
  write_configs(repo_path, tracked, tree);
  cap_package_names(tracked, tree);
  if (!tracked.contains("package.json")) write_tree_file(tree.root / "package.json", "{}\n");
  for (const fs::path& dir : module_directories(repo_path, tracked)) {
    const fs::path link = tree.root / dir / "node_modules";
    std::error_code ignored;
    // Anything already at the link's place, even a dangling symlink (symlink_status does not
    // follow it), is kept; an error counts as absent.
    if (fs::exists(fs::symlink_status(link, ignored))) continue;
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(repo_path / dir / "node_modules", link);
    tree.node_modules.push_back(repo_path / dir / "node_modules");
  }
  std::error_code ignored;
  // This runs after the loop above, so a root node_modules linked from the working tree suppresses
  // the workspace links.
  if (!fs::exists(fs::symlink_status(tree.root / "node_modules", ignored))) {
    for (const auto& [name, dir] : workspace_packages(repo_path, tracked)) {
      const fs::path link = tree.root / "node_modules" / name;
      fs::create_directories(link.parent_path());
      // The link leads into the scratch tree, not the working tree, so imports of a workspace
      // package reach the copies the indexer indexes.
      fs::create_directory_symlink(tree.root / dir, link);
      // This runs after cap_package_names and reads the tree's copy, so a capped name survives the
      // rewrite.
      lead_entries_to_sources(dir, tracked, tree);
    }
  }
  return tree;
}

std::string typescript_environment(const fs::path& repo_path,
                                   const declbase::SourceManifest& manifest) {
  const std::set<std::string> tracked = in_scope_paths(manifest);
  Json environment = {{"node_modules", Json::array()}, {"extends", Json::object()}};
  for (const fs::path& dir : module_directories(repo_path, tracked)) {
    environment["node_modules"].push_back(dir.generic_string());
  }
  for (const auto& [path, resolved] : resolve_repository_tsconfigs(repo_path, tracked)) {
    // A configuration that cannot be resolved, or one with no "extends" and nothing dropped or
    // outside, adds no entry.
    if (resolved && (resolved->config.contains("extends") || !resolved->dropped.empty() ||
                     !resolved->outside.empty())) {
      // Each entry is the triple [extends value, or null when absent; dropped entries; outside
      // entries].
      environment["extends"][path] = {resolved->config.value("extends", Json()), resolved->dropped,
                                      resolved->outside};
    }
  }
  return environment.dump();
}

}  // namespace dravik::foreman
