#include "dravik/foreman/scip/typescript_tree.h"

#include <array>
#include <deque>
#include <string_view>
#include <system_error>

#include "dravik/base/text.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/scip/typescript_config.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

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

bool is_tsconfig(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.starts_with("tsconfig") && name.ends_with(".json");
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

// Writes the tree's copy of each configuration, following "extends" to the
// tracked files the configurations build on.
void write_configs(const fs::path& repo_path, const std::set<std::string>& tracked,
                   std::deque<std::string> pending, TypeScriptScipTree& tree) {
  std::set<std::string> written;
  auto is_tracked = [&](const std::string& path) { return tracked.contains(path); };
  while (!pending.empty()) {
    const std::string path = pending.front();
    pending.pop_front();
    if (!written.insert(path).second) continue;
    const std::optional<std::string> bytes =
        read_tracked(repo_path, path, declbase::MAX_SOURCE_BYTES);
    if (!bytes) continue;
    std::optional<Json> config = parse_tsconfig(*bytes);
    if (!config) {
      write_tree_file(tree.root / path, *bytes);
      continue;
    }
    ResolvedTsconfig resolved =
        resolve_tsconfig_extends(std::move(*config), path, repo_path, is_tracked);
    for (const std::string& entry : resolved.dropped) {
      tree.missing_bases.push_back(path + " extends " + entry);
    }
    pending.insert(pending.end(), resolved.tracked_bases.begin(), resolved.tracked_bases.end());
    tree.references[path] = referenced_configs(resolved.config, path, tracked);
    write_tree_file(tree.root / path, resolved.config.dump(2));
    tree.readable_configs.insert(path);
  }
}

// Links <tree>/<dir>/node_modules to the working tree's, for `dir` and each
// of its parents.
void link_node_modules(const fs::path& repo_path, const fs::path& root, fs::path dir,
                       std::set<fs::path>& seen) {
  for (;;) {
    if (!seen.insert(dir).second) return;
    const fs::path installed = repo_path / dir / "node_modules";
    const fs::path link = root / dir / "node_modules";
    std::error_code ignored;
    if (fs::is_directory(installed, ignored) && !fs::exists(fs::symlink_status(link, ignored))) {
      fs::create_directories(link.parent_path());
      fs::create_directory_symlink(installed, link);
    }
    if (dir.empty()) return;
    dir = dir.parent_path();
  }
}

}  // namespace

TypeScriptScipTree build_typescript_scip_tree(const fs::path& repo_path,
                                              const declbase::SourceManifest& manifest,
                                              const fs::path& scratch) {
  TypeScriptScipTree tree{scratch / "scip-typescript", {}, {}, {}, {}};
  fs::create_directories(tree.root);
  std::set<std::string> tracked;
  std::deque<std::string> configs;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (!entry.in_scope) continue;
    const std::string& path = entry.file_path;
    tracked.insert(path);
    if (is_tsconfig(path)) {
      configs.push_back(path);
      if (fs::path(path).filename() == "tsconfig.json") tree.projects.insert(path);
    } else if (!read_by_typescript(path)) {
      continue;
    } else if (entry.source_path) {
      place_file(tree.root / path, *entry.source_path);
    } else if (auto bytes = read_tracked(repo_path, path, declbase::MAX_SOURCE_BYTES)) {
      write_tree_file(tree.root / path, *bytes);
    }
  }
  write_configs(repo_path, tracked, std::move(configs), tree);
  if (!tracked.contains("package.json")) write_tree_file(tree.root / "package.json", "{}\n");

  std::set<fs::path> seen;
  for (const std::string& path : tracked) {
    if (read_by_typescript(path)) {
      link_node_modules(repo_path, tree.root, fs::path(path).parent_path(), seen);
    }
  }
  return tree;
}

}  // namespace dravik::foreman
