/*
 * Asks python3, through python3_output, for a JSON list of every installed distribution with its
 * Python files, then drops each distribution that ships the __init__ file of one of the caller's
 * top-level packages. The rest are serialised again. Output that does not parse as a JSON array
 * gives nullopt.
 */
#include "dravik/foreman/scip/python_environment.h"

#include "dravik/base/json.h"
#include "dravik/foreman/scip/python3_output.h"

namespace dravik::foreman {
namespace {

// What scip-python's own scan gathers: each distribution's Python files,
// without cached ones and those outside its installation.
constexpr const char* LIST_DISTRIBUTIONS = R"(import importlib.metadata, json, sys
found = []
for dist in importlib.metadata.distributions():
    files = [str(f) for f in dist.files or []]
    found.append({"name": dist.name, "version": dist.version, "files": [
        f for f in files
        if not f.startswith("..") and "__pycache__" not in f and f.endswith((".py", ".pyi"))]})
json.dump(found, sys.stdout)
)";

bool ships_own_package(const Json& files, const std::set<std::string>& own_packages) {
  for (const Json& file : files) {
    if (!file.is_string()) continue;
    const std::string path = file.get<std::string>();
    const std::size_t slash = path.find('/');
    // Only a file directly under a top-level folder counts: "pkg/__init__.py" matches pkg, but
    // "pkg/sub/__init__.py" and "src/pkg/__init__.py" do not.
    if (slash == std::string::npos || !own_packages.contains(path.substr(0, slash))) continue;
    const std::string rest = path.substr(slash + 1);
    if (rest == "__init__.py" || rest == "__init__.pyi") return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> python_environment(const std::set<std::string>& own_packages) {
  const std::optional<std::string> printed = python3_output(LIST_DISTRIBUTIONS);
  if (!printed) return std::nullopt;
  // Parsed without exceptions: output that is not JSON gives a value that is not an array, hence
  // nullopt.
  Json listed = Json::parse(*printed, nullptr, false);
  if (!listed.is_array()) return std::nullopt;
  Json kept = Json::array();
  for (Json& dist : listed) {
    // Entries that are not objects or have no "files" are dropped, not kept.
    if (!dist.is_object() || !dist.contains("files")) continue;
    if (!ships_own_package(dist["files"], own_packages)) kept.push_back(std::move(dist));
  }
  return kept.dump();
}

}  // namespace dravik::foreman
