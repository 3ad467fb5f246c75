// The names a Python module lists in `__all__`. scip-python gives the
// strings of `__all__ = ["Client", ...]` no occurrence, yet each names what
// the module binds under it, and renaming the definition must rename the
// string too. Private to the unpacker unit (callers go through
// index_rewrite.h); thread-safe.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/module_table.h"

namespace dravik::unpacker::detail {

// Gives each name listed in `__all__` (SourceFacts::listed_names) of a
// document of `modules` a reference (ReadAccess) to the symbol its module
// binds under that name (ModuleTable::find), over the name inside the
// quotes, unless an occurrence starts there already. A name the module does
// not bind gets none. Returns the number of references added.
std::size_t add_listed_name_references(scip::Index& index, const FactsByPath& facts,
                                       const ModuleTable& modules);

}  // namespace dravik::unpacker::detail
