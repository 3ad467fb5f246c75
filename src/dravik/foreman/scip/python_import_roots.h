// The directories a repository's own Python modules are imported from,
// besides its root: the roots scip-python must search before anything
// installed in the Python environment, so that `from shop.cart import total`
// in tests/ names src/shop/cart.py whether or not the project is installed.
//
// In order, without repetition, each one a directory of the tree that holds
// some Python file:
//   1. the directories the project's setuptools settings name (package-dir,
//      packages.find's where), as the caller read them;
//   2. "src", when it holds Python files and is no package itself;
//   3. folders holding top-level packages: a directory outside every package
//      that is no package itself but holds one (tests/apps holding
//      tests/apps/blog/__init__.py), shallowest first. Such a folder is left
//      out when one of its packages has the name of a module of Python's
//      standard library (tests/types/__init__.py would hide `types`), and
//      they are all left out when those names are unknown.
// The repository root itself is never listed: the indexer searches it first.
//
// Pure functions of their arguments.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dravik::foreman {

// `python_files`: the repository-relative paths of the tree's Python files.
// `declared`: the directories of the project's settings, as written there
// (relative to the repository; "./src/" is "src"; absolute ones, ".." and
// the root itself are ignored). `stdlib_modules`: the names of the standard
// library's top-level modules, nullopt when unknown.
std::vector<std::string> python_import_roots(
    const std::vector<std::string>& python_files, const std::vector<std::string>& declared,
    const std::optional<std::set<std::string>>& stdlib_modules);

// True when python_import_roots may list folders holding top-level packages
// for `python_files`, so the standard library's names are worth asking for.
bool has_package_folders(const std::vector<std::string>& python_files);

}  // namespace dravik::foreman
