// References the indexer leaves out along a path of modules. Private to the
// unpacker unit (callers go through index_rewrite.h).
//
// scip-python gives `requests.cookies.RequestsCookieJar()` a reference to
// the package `requests` and nothing more when the package does not import
// its submodule by name. Along each path of names joined by dots that starts
// at a reference to a module of the index, a name without a reference of
// its own gets one: to the submodule of the module before it that it names,
// else to what it names in that module (module_table.h), and the path goes
// on only after a module. A path ends at a name that is neither, and at a
// name the indexer resolved to something other than a module.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/module_table.h"

namespace dravik::unpacker::detail {

// Returns the number of references added. `modules` is the table of
// `index` and `facts`.
std::size_t add_module_path_references(scip::Index& index, const FactsByPath& facts,
                                       const ModuleTable& modules);

}  // namespace dravik::unpacker::detail
