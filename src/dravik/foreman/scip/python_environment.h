// The Python environment scip-python is told about (its --environment
// file): every installed distribution with its version and Python files,
// as python3 lists them, read once for all of an attempt's processes
// instead of by each one.
//
// The distributions that ship the repository's own packages (an installed
// copy of the project) are left out: scip-python names a module after the
// distribution that ships its path, so a process that finds the project's
// modules in its environment (the other groups' files, python_parts.h)
// would otherwise name them after the installed copy and its version, not
// after the project as one process over the tree does.
// Runs on the caller's thread; starts python3 once.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace dravik::foreman {

// The environment as scip-python reads it (a JSON array of objects with
// "name", "version" and "files"), without the distributions that ship
// "<p>/__init__.py" or "<p>/__init__.pyi" for one of `own_packages` (the
// tree's top-level packages); nullopt when python3 cannot list it.
std::optional<std::string> python_environment(const std::set<std::string>& own_packages);

}  // namespace dravik::foreman
