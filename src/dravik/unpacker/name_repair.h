// The repair of references that an indexer attached to the wrong symbol.
// Private to the unpacker unit (callers go through index_rewrite.h).
//
// In a document whose facts say that references stand on their symbol's
// name (Python), a reference to a global symbol whose text is another name
// (`httpx.Client` attached to AsyncClient, after a star import confused the
// indexer) is looked up by its text, as Python would look the name up,
// among the definitions of the index's documents:
//   - after `module.` (the reference just before the dot names a module):
//     in that module;
//   - another name after a dot: near the wrong symbol, among its members,
//     else among its siblings (the definitions that share its enclosing
//     names);
//   - a bare name: where the document's `from m import name` takes it from,
//     else in the document's own module, else near the wrong symbol.
// Modules look names up as module_table.h says. A reference so found is
// attached to the symbol found; one whose name is found nowhere is
// removed, unless its text is a name some import of the repository binds
// with "as" (an alias, whose references rightly carry the aliased name's
// symbol). References whose text is no name (`a as a` of an import, a
// quoted annotation), those inside `__all__` values, references to
// modules, definitions and local symbols are left as they are.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/module_table.h"

namespace dravik::unpacker::detail {

struct NameRepairCount {
  std::size_t reattached = 0;
  std::size_t dropped = 0;

  bool operator==(const NameRepairCount&) const = default;
};

// `modules` is the table of `index` and `facts`.
NameRepairCount repair_occurrence_names(scip::Index& index, const FactsByPath& facts,
                                        const ModuleTable& modules);

}  // namespace dravik::unpacker::detail
