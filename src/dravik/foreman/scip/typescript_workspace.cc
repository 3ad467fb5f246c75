#include "dravik/foreman/scip/typescript_workspace.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/declbase/manifest.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/scip/typescript_config.h"
#include "dravik/foreman/scip/typescript_tree.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// One segment of a package name: no path syntax, nothing hidden.
bool is_name_segment(const std::string& segment) {
  return !segment.empty() && segment.front() != '.' &&
         segment.find_first_of("/\\") == std::string::npos;
}

// A name no longer than npm allows, which a link in node_modules can bear.
bool is_package_name(const std::string& name) {
  if (name.size() > MAX_PACKAGE_NAME_CHARS) return false;
  if (!name.starts_with("@")) return is_name_segment(name);
  const std::size_t slash = name.find('/');
  return slash != std::string::npos && is_name_segment(name.substr(1, slash - 1)) &&
         is_name_segment(name.substr(slash + 1));
}

// `path` with "." and ".." components resolved; nullopt when it climbs out.
std::optional<std::string> normalized(const std::string& path) {
  const fs::path resolved = fs::path(path).lexically_normal();
  if (resolved.empty() || resolved.is_absolute() || *resolved.begin() == "..") return std::nullopt;
  return resolved.generic_string();
}

constexpr std::array<std::string_view, 7> BUILT_SUFFIXES = {".d.ts", ".d.mts", ".d.cts", ".js",
                                                            ".mjs",  ".cjs",   ".jsx"};
constexpr std::array<std::string_view, 6> SOURCE_SUFFIXES = {".ts",       ".tsx",       ".mts",
                                                             "/index.ts", "/index.tsx", ".d.ts"};

// True when TypeScript finds the entry file `file` of the tree.
bool found_by_typescript(const std::string& file, const std::set<std::string>& tracked) {
  if (tracked.contains(file)) return true;
  for (std::string_view built : {".js", ".mjs", ".cjs", ".jsx"}) {
    if (!file.ends_with(built)) continue;
    const std::string stem = file.substr(0, file.size() - built.size());
    for (std::string_view typed : {".ts", ".tsx", ".d.ts", ".mts", ".cts", ".d.mts", ".d.cts"}) {
      if (tracked.contains(stem + std::string(typed))) return true;
    }
  }
  return false;
}

// The source of the entry `entry` of the package in `directory`, as a path
// relative to it ("./src/node/index.ts"); nullopt when TypeScript finds the
// entry itself, or no source answers to it. `own_entry` is false for the
// entry of a subpath ("./cors"), which is not the package's index file.
std::optional<std::string> source_of_entry(const std::string& entry, const std::string& directory,
                                           const std::set<std::string>& tracked,
                                           bool own_entry = true) {
  if (entry.find('*') != std::string::npos) return std::nullopt;
  const std::string prefix = directory.empty() ? "" : directory + "/";
  const std::optional<std::string> file = normalized(prefix + entry);
  if (!file || !file->starts_with(prefix) || found_by_typescript(*file, tracked)) {
    return std::nullopt;
  }
  std::string stem = file->substr(prefix.size());
  for (std::string_view suffix : BUILT_SUFFIXES) {
    if (stem.ends_with(suffix)) {
      stem.resize(stem.size() - suffix.size());
      break;
    }
  }
  for (std::size_t start = 0; start != std::string::npos;) {
    const std::string rest = stem.substr(start);
    // A subpath's entry never falls back to the package's own index file.
    if (rest == "index" && !own_entry) break;
    // A built folder's index file may come from a file named as the folder
    // (dist/http/index.js of src/http.ts).
    std::vector<std::string> rests = {rest};
    if (rest.ends_with("/index")) rests.push_back(rest.substr(0, rest.size() - 6));
    for (const std::string& each : rests) {
      for (std::string_view folder : {"", "src/"}) {
        for (std::string_view suffix : SOURCE_SUFFIXES) {
          const std::string source = std::string(folder) + each + std::string(suffix);
          if (tracked.contains(prefix + source)) return "./" + source;
        }
      }
    }
    start = stem.find('/', start);
    if (start != std::string::npos) ++start;
  }
  return std::nullopt;
}

// Replaces each file an "exports" value names that has a source; true when
// one was replaced. `own_entry` as source_of_entry takes it.
bool lead_exports_to_sources(Json& value, const std::string& directory,
                             const std::set<std::string>& tracked, bool own_entry) {
  if (value.is_string()) {
    const std::optional<std::string> source =
        source_of_entry(value.get<std::string>(), directory, tracked, own_entry);
    if (source) value = *source;
    return source.has_value();
  }
  bool changed = false;
  if (value.is_object()) {
    for (auto item = value.begin(); item != value.end(); ++item) {
      // Subpath keys start with "."; condition keys inherit the entry's kind.
      const bool own = item.key().starts_with(".") ? item.key() == "." : own_entry;
      changed = lead_exports_to_sources(item.value(), directory, tracked, own) || changed;
    }
  } else if (value.is_array()) {
    for (Json& item : value) {
      changed = lead_exports_to_sources(item, directory, tracked, own_entry) || changed;
    }
  }
  return changed;
}

}  // namespace

WorkspacePackages workspace_packages(const fs::path& repo_path,
                                     const std::set<std::string>& tracked) {
  WorkspacePackages packages;
  std::set<std::string> ambiguous;
  for (const std::string& path : tracked) {
    const fs::path file(path);
    if (file.filename() != "package.json" || file.parent_path().empty()) continue;
    std::optional<Json> manifest;
    if (auto bytes = read_tracked(repo_path, path, declbase::MAX_SOURCE_BYTES)) {
      manifest = parse_tsconfig(*bytes);
    }
    if (!manifest || !manifest->contains("name") || !(*manifest)["name"].is_string()) continue;
    const std::string name = (*manifest)["name"].get<std::string>();
    if (!is_package_name(name)) continue;
    if (!packages.emplace(name, file.parent_path().generic_string()).second) {
      ambiguous.insert(name);
    }
  }
  for (const std::string& name : ambiguous) packages.erase(name);
  return packages;
}

std::optional<Json> entries_at_sources(const Json& manifest, const std::string& directory,
                                       const std::set<std::string>& tracked) {
  if (!manifest.is_object()) return std::nullopt;
  Json out = manifest;
  bool changed = false;
  if (out.contains("exports")) {
    changed = lead_exports_to_sources(out["exports"], directory, tracked, /*own_entry=*/true);
  }
  for (const char* field : {"types", "typings", "module", "main"}) {
    if (!out.contains(field) || !out[field].is_string()) continue;
    if (auto source = source_of_entry(out[field].get<std::string>(), directory, tracked)) {
      out[field] = *source;
      changed = true;
    }
  }
  if (!out.contains("types") && !out.contains("typings")) {
    const std::string main = manifest.contains("main") && manifest["main"].is_string()
                                 ? manifest["main"].get<std::string>()
                                 : "./index.js";
    const std::optional<std::string> source = source_of_entry(main, directory, tracked);
    if (source && !main.empty()) {
      out["types"] = *source;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

std::pair<std::string, std::string> split_package_specifier(const std::string& specifier) {
  std::size_t end = specifier.find('/');
  if (specifier.starts_with("@") && end != std::string::npos) end = specifier.find('/', end + 1);
  if (end == std::string::npos) return {specifier, ""};
  return {specifier.substr(0, end), specifier.substr(end + 1)};
}

}  // namespace dravik::foreman
