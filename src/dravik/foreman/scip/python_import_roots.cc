/*
 * Derives a Python tree's extra import roots from its file list alone. The declared directories
 * come first, then "src", then folders that hold top-level packages. Each candidate is added once,
 * and only if some Python file lies below it. package_dirs finds packages by their __init__ files,
 * and package_folders groups the top-level ones by the directory above them. python_import_roots
 * drops folders whose package names clash with the standard library and orders the rest by depth.
 * has_package_folders reuses package_folders, so the caller knows before any standard-library
 * names are fetched.
 */
#include "dravik/foreman/scip/python_import_roots.h"

#include <algorithm>
#include <map>

namespace dravik::foreman {
namespace {

// The directory part of a repository-relative path ("" at the root).
std::string parent_of(const std::string& path) {
  // A top-level path has no slash, so "a.py" has parent "" and "pkg/a.py" has parent "pkg".
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// With no slash, rfind's npos plus one wraps to 0, so the whole path is the name.
std::string last_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The package directories: those holding an __init__.py or __init__.pyi.
std::set<std::string> package_dirs(const std::vector<std::string>& python_files) {
  std::set<std::string> packages;
  for (const std::string& path : python_files) {
    const std::string name = last_name(path);
    if (name == "__init__.py" || name == "__init__.pyi") packages.insert(parent_of(path));
  }
  return packages;
}

// True when `dir` or one of its ancestors (the root aside) is a package.
bool inside_package(const std::set<std::string>& packages, std::string dir) {
  // The loop stops before testing "", so an __init__.py at the repository root never makes a
  // directory count as inside a package.
  for (; !dir.empty(); dir = parent_of(dir)) {
    if (packages.contains(dir)) return true;
  }
  return false;
}

// The folders holding top-level packages, each with the names of its
// packages.
std::map<std::string, std::set<std::string>> package_folders(
    const std::vector<std::string>& python_files) {
  const std::set<std::string> packages = package_dirs(python_files);
  std::map<std::string, std::set<std::string>> folders;
  for (const std::string& package : packages) {
    const std::string folder = parent_of(package);
    // A package at the top level ("shop", whose folder is "") is skipped because the root is
    // searched anyway. A nested package such as a/b is skipped when a is itself a package.
    if (folder.empty() || inside_package(packages, folder)) continue;
    folders[folder].insert(last_name(package));
  }
  return folders;
}

// `dir` as a repository-relative directory without "./" or a trailing
// slash; nullopt for the root, an absolute path or one that climbs out.
std::optional<std::string> normal_dir(std::string dir) {
  while (dir.starts_with("./")) dir.erase(0, 2);
  while (dir.ends_with("/")) dir.pop_back();
  // A lone "/" becomes "" once trailing slashes are stripped, and so also gives nullopt.
  if (dir.empty() || dir == "." || dir.starts_with("/")) return std::nullopt;
  std::string normal;
  std::size_t start = 0;
  // The <= bound lets the part after the last slash be read too. For example, "a/./b//c" gives the
  // parts a, ., b, "" and c, which yield "a/b/c".
  while (start <= dir.size()) {
    const std::size_t end = std::min(dir.find('/', start), dir.size());
    const std::string part = dir.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") normal += (normal.empty() ? "" : "/") + part;
    start = end + 1;
  }
  if (normal.empty()) return std::nullopt;
  return normal;
}

bool holds_python_file(const std::vector<std::string>& python_files, const std::string& dir) {
  // The added "/" keeps "src" from matching "src2/x.py", so only files strictly below `dir` count.
  const std::string prefix = dir + "/";
  return std::any_of(python_files.begin(), python_files.end(),
                     [&](const std::string& path) { return path.starts_with(prefix); });
}

// "a" has depth 0 and "a/b" has depth 1; the depth is used only to order folders.
std::size_t depth(const std::string& dir) {
  return static_cast<std::size_t>(std::count(dir.begin(), dir.end(), '/'));
}

}  // namespace

std::vector<std::string> python_import_roots(
    const std::vector<std::string>& python_files, const std::vector<std::string>& declared,
    const std::optional<std::set<std::string>>& stdlib_modules) {
  std::vector<std::string> roots;
  // The linear search keeps the first position of a directory, so declared roots stay ahead of src
  // and the package folders.
  auto add = [&](const std::string& dir) {
    if (std::find(roots.begin(), roots.end(), dir) == roots.end() &&
        holds_python_file(python_files, dir)) {
      roots.push_back(dir);
    }
  };
  for (const std::string& dir : declared) {
    if (auto normal = normal_dir(dir)) add(*normal);
  }
  const std::set<std::string> packages = package_dirs(python_files);
  // A src holding its own __init__ file is the package "src" and is not searched from.
  if (!packages.contains("src")) add("src");
  if (!stdlib_modules) return roots;

  std::vector<std::string> folders;
  for (const auto& [folder, names] : package_folders(python_files)) {
    const bool hides_stdlib = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return stdlib_modules->contains(name);
    });
    // One clashing package name is enough to drop its whole folder.
    if (!hides_stdlib) folders.push_back(folder);
  }
  // stable_sort keeps the map's alphabetical order among folders of equal depth, so "b" and "c"
  // both come before "a/x".
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return depth(a) < depth(b); });
  for (const std::string& folder : folders) add(folder);
  return roots;
}

bool has_package_folders(const std::vector<std::string>& python_files) {
  return !package_folders(python_files).empty();
}

}  // namespace dravik::foreman
