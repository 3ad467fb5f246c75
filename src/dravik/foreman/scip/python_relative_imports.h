// The files of a Python tree that a file imports relatively
// (`from .cart import Cart`, `from .. import utils`, `from . import (a, b)`).
// scip-python resolves a relative import only in the importing file's own
// directory, never through the search paths, so a file indexed in a part
// (python_parts.h) finds such a module only when it lies in the same part.
//
// Reads the statements' text without parsing Python: a statement in a
// string or behind a false condition counts too, which only keeps more
// files together. Pure function of its arguments.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::foreman {

// The members of `files` (relative paths of the tree's ".py"/".pyi" files)
// that `file`, whose text is `text`, imports relatively: for each module
// named, "<module>.py", "<module>.pyi" or "<module>/__init__.py(i)", and for
// `from . import name`, each name's module as well as the package's
// __init__. In path order, without repetition.
std::vector<std::string> relative_import_targets(const std::string& file, std::string_view text,
                                                 const std::set<std::string>& files);

}  // namespace dravik::foreman
