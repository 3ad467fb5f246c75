#include "dravik/foreman/scip/typescript_config.h"

#include <algorithm>
#include <deque>
#include <system_error>

#include "dravik/declbase/manifest.h"
#include "dravik/declbase/source_file.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/scip/typescript_workspace.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// `text` with its comments turned into blanks (line breaks stay), strings
// left alone.
std::string without_comments(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '"') {
      for (++i; i < out.size() && out[i] != '"'; ++i) {
        if (out[i] == '\\') ++i;
      }
    } else if (out.compare(i, 2, "//") == 0) {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      const std::size_t end = out.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
      for (; i < stop; ++i) {
        if (out[i] != '\n') out[i] = ' ';
      }
      --i;
    }
  }
  return out;
}

// `text` (without comments) with every comma that only blanks separate
// from a closing bracket or brace turned into a blank.
std::string without_trailing_commas(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (text[i] == ',') {
      const std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
      if (next != std::string::npos && (text[next] == '}' || text[next] == ']')) text[i] = ' ';
    }
  }
  return text;
}

bool is_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// An "extends" entry TypeScript takes as a path rather than a package name.
bool is_path_entry(const std::string& entry) {
  return entry.starts_with("/") || entry.starts_with("./") || entry.starts_with("../");
}

// The configuration file a package directory names: its package.json's
// "tsconfig", "exports" (a text, or the text of ".") or "main", else its
// tsconfig.json.
std::optional<fs::path> package_directory_config(const fs::path& package) {
  std::optional<Json> manifest;
  try {
    manifest = parse_tsconfig(
        declbase::detail::read_regular_file(package / "package.json", declbase::MAX_SOURCE_BYTES));
  } catch (const std::exception&) {
  }
  if (manifest) {
    for (const char* key : {"tsconfig", "exports", "main"}) {
      const Json* value = manifest->contains(key) ? &(*manifest)[key] : nullptr;
      if (value && value->is_object() && value->contains(".")) value = &(*value)["."];
      if (value && value->is_string()) {
        const fs::path named = (package / value->get<std::string>()).lexically_normal();
        if (is_file(named)) return named;
      }
    }
  }
  if (is_file(package / "tsconfig.json")) return package / "tsconfig.json";
  return std::nullopt;
}

// The configuration file at `named`, a package directory or a path in one,
// as TypeScript looks it up: the file, that name with ".json", else the
// directory's configuration file.
std::optional<fs::path> config_at(const fs::path& named) {
  if (is_file(named)) return named;
  fs::path with_json = named;
  with_json += ".json";
  if (is_file(with_json)) return with_json;
  std::error_code ignored;
  if (fs::is_directory(named, ignored)) return package_directory_config(named);
  return std::nullopt;
}

// The configuration file the package entry `name` names from `directory`,
// looked up in the node_modules directories of it and of its parents.
std::optional<fs::path> package_config(fs::path directory, const std::string& name) {
  for (;;) {
    if (auto config = config_at(directory / "node_modules" / name)) return config;
    if (!directory.has_relative_path()) return std::nullopt;
    directory = directory.parent_path();
  }
}

// True when `path` lies inside the repository by its text alone.
bool lexically_inside(const fs::path& path, const fs::path& repo_path) {
  const fs::path relative =
      path.lexically_normal().lexically_relative(repo_path.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

// True when the file at `path` lies inside the repository once symbolic
// links are followed.
bool really_inside(const fs::path& path, const fs::path& repo_path) {
  std::error_code failed;
  const fs::path real = fs::weakly_canonical(path, failed);
  if (failed) return false;
  const fs::path root = fs::weakly_canonical(repo_path, failed);
  return !failed && lexically_inside(real, root);
}

// The "extends" texts of `config`, with "\" read as "/".
std::vector<std::string> extends_entries(const Json& config) {
  std::vector<std::string> entries;
  if (!config.contains("extends")) return entries;
  const Json& extends = config["extends"];
  for (const Json& value : extends.is_array() ? extends : Json::array({extends})) {
    if (!value.is_string()) continue;
    std::string entry = value.get<std::string>();
    std::replace(entry.begin(), entry.end(), '\\', '/');
    entries.push_back(std::move(entry));
  }
  return entries;
}

// True when the configuration file at `file`, inside the repository but
// not carried by the tree, extends a file outside the repository, through
// any number of others. `seen` guards against cycles.
bool chain_leaves(const fs::path& file, const fs::path& repo_path, std::set<fs::path>& seen) {
  if (!seen.insert(file).second) return false;
  std::optional<Json> config;
  try {
    config = parse_tsconfig(declbase::detail::read_regular_file(file, declbase::MAX_SOURCE_BYTES));
  } catch (const std::exception&) {
  }
  if (!config) return false;
  const fs::path directory = file.parent_path();
  for (const std::string& entry : extends_entries(*config)) {
    std::optional<fs::path> next;
    if (is_path_entry(entry)) {
      const fs::path target = (directory / entry).lexically_normal();
      if (!lexically_inside(target, repo_path)) return true;
      next = config_at(target);
    } else {
      next = package_config(directory, entry);
    }
    if (next && (!really_inside(*next, repo_path) || chain_leaves(*next, repo_path, seen))) {
      return true;
    }
  }
  return false;
}

struct ExtendsEntry {
  std::optional<std::string> written;         // what the tree's copy says; nullopt: left out
  std::optional<std::string> tracked_base{};  // the tracked file it names
  bool outside = false;                       // left out: it leads outside the repository
};

// What becomes of `found`, a configuration file the tree does not carry.
ExtendsEntry untracked_base(const fs::path& found, const fs::path& repo_path) {
  std::set<fs::path> seen;
  if (!really_inside(found, repo_path) || chain_leaves(found, repo_path, seen)) {
    return {std::nullopt, std::nullopt, true};
  }
  return {found.string()};
}

// What becomes of the path entry `entry` of the configuration in the
// repository directory `directory` (a repository path).
ExtendsEntry resolve_path_entry(const std::string& entry, const fs::path& directory,
                                const fs::path& repo_path,
                                const std::function<bool(const std::string&)>& is_tracked) {
  const bool absolute = fs::path(entry).is_absolute();
  const fs::path target =
      (absolute ? fs::path(entry) : repo_path / directory / entry).lexically_normal();
  if (!lexically_inside(target, repo_path)) return {std::nullopt, std::nullopt, true};
  const fs::path relative = target.lexically_relative(repo_path.lexically_normal());
  std::vector<fs::path> candidates = {relative};
  if (!entry.ends_with(".json")) candidates.push_back(fs::path(relative.string() + ".json"));
  for (const fs::path& candidate : candidates) {
    if (!absolute && is_tracked(candidate.generic_string())) {
      return {entry, candidate.generic_string()};
    }
    const fs::path on_disk = repo_path / candidate;
    if (is_file(on_disk)) return untracked_base(on_disk, repo_path);
  }
  return {std::nullopt};
}

// The repository path of the configuration file the package entry `entry`
// names in the repository's own package of that name.
std::optional<fs::path> workspace_config(const std::string& entry,
                                         const WorkspacePackages& workspace,
                                         const fs::path& repo_path) {
  const auto [name, rest] = split_package_specifier(entry);
  const auto package = workspace.find(name);
  if (package == workspace.end()) return std::nullopt;
  const fs::path directory = repo_path / package->second;
  const std::optional<fs::path> config = config_at(rest.empty() ? directory : directory / rest);
  if (!config) return std::nullopt;
  const fs::path relative = config->lexically_normal().lexically_relative(repo_path);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return relative;
}

// The "paths" targets of `config` anchored at its own folder ("src/*" as
// "./src/*") when it sets no "baseUrl": the base left out most likely set
// it there, and TypeScript refuses a target that is neither relative nor
// under a "baseUrl".
void anchor_paths(Json& config) {
  if (!config.contains("compilerOptions") || !config["compilerOptions"].is_object()) return;
  Json& options = config["compilerOptions"];
  if (options.contains("baseUrl") || !options.contains("paths") || !options["paths"].is_object()) {
    return;
  }
  for (auto& [pattern, targets] : options["paths"].items()) {
    if (!targets.is_array()) continue;
    for (Json& target : targets) {
      if (!target.is_string()) continue;
      const std::string written = target.get<std::string>();
      if (!written.starts_with("./") && !written.starts_with("../") && !written.starts_with('/')) {
        target = "./" + written;
      }
    }
  }
}

}  // namespace

std::optional<Json> parse_tsconfig(const std::string& text) {
  Json config = Json::parse(without_trailing_commas(without_comments(text)), nullptr, false);
  if (config.is_discarded() || !config.is_object()) return std::nullopt;
  return config;
}

ResolvedTsconfig resolve_tsconfig_extends(Json config, const std::string& config_path,
                                          const fs::path& repo_path,
                                          const std::function<bool(const std::string&)>& is_tracked,
                                          const WorkspacePackages& workspace) {
  ResolvedTsconfig out;
  if (config.contains("extends")) {
    const Json& extends = config["extends"];
    const bool listed = extends.is_array();
    const fs::path directory = fs::path(config_path).parent_path();
    Json kept = Json::array();
    for (const Json& value : listed ? extends : Json::array({extends})) {
      if (!value.is_string()) {
        kept.push_back(value);
        continue;
      }
      std::string entry = value.get<std::string>();
      std::replace(entry.begin(), entry.end(), '\\', '/');
      ExtendsEntry resolved{std::nullopt};
      if (is_path_entry(entry)) {
        resolved = resolve_path_entry(entry, directory, repo_path, is_tracked);
      } else if (auto found =
                     package_config(directory.empty() ? repo_path : repo_path / directory, entry)) {
        resolved = untracked_base(*found, repo_path);
      } else if (auto own = workspace_config(entry, workspace, repo_path)) {
        // The path from this configuration's directory, as a path entry.
        std::string relative =
            (directory.empty() ? *own : own->lexically_relative(directory)).generic_string();
        if (!relative.starts_with("../")) relative = "./" + relative;
        resolved = resolve_path_entry(relative, directory, repo_path, is_tracked);
      }
      if (!resolved.written) {
        (resolved.outside ? out.outside : out.dropped).push_back(value.get<std::string>());
        continue;
      }
      kept.push_back(*resolved.written);
      if (resolved.tracked_base) out.tracked_bases.push_back(*resolved.tracked_base);
    }
    if (kept.empty()) {
      config.erase("extends");
    } else {
      config["extends"] = listed ? kept : kept[0];
    }
    if (!out.dropped.empty()) anchor_paths(config);
  }
  out.config = std::move(config);
  return out;
}

bool is_tsconfig(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.starts_with("tsconfig") && name.ends_with(".json");
}

std::map<std::string, std::optional<ResolvedTsconfig>> resolve_repository_tsconfigs(
    const fs::path& repo_path, const std::set<std::string>& tracked) {
  std::map<std::string, std::optional<ResolvedTsconfig>> resolved;
  std::deque<std::string> pending;
  for (const std::string& path : tracked) {
    if (is_tsconfig(path)) pending.push_back(path);
  }
  auto is_tracked = [&](const std::string& path) { return tracked.contains(path); };
  const WorkspacePackages workspace = workspace_packages(repo_path, tracked);
  while (!pending.empty()) {
    const std::string path = pending.front();
    pending.pop_front();
    if (resolved.contains(path)) continue;
    std::optional<Json> config;
    if (auto bytes = read_tracked(repo_path, path, declbase::MAX_SOURCE_BYTES)) {
      config = parse_tsconfig(*bytes);
    }
    if (!config) {
      resolved.emplace(path, std::nullopt);
      continue;
    }
    ResolvedTsconfig config_resolved =
        resolve_tsconfig_extends(std::move(*config), path, repo_path, is_tracked, workspace);
    pending.insert(pending.end(), config_resolved.tracked_bases.begin(),
                   config_resolved.tracked_bases.end());
    resolved.emplace(path, std::move(config_resolved));
  }
  return resolved;
}

}  // namespace dravik::foreman
