#include "dravik/foreman/scip/typescript_workspace.h"

#include <optional>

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

std::pair<std::string, std::string> split_package_specifier(const std::string& specifier) {
  std::size_t end = specifier.find('/');
  if (specifier.starts_with("@") && end != std::string::npos) end = specifier.find('/', end + 1);
  if (end == std::string::npos) return {specifier, ""};
  return {specifier.substr(0, end), specifier.substr(end + 1)};
}

}  // namespace dravik::foreman
