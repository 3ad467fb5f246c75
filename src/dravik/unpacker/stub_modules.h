// Python stubs beside the modules they declare. scip-python gives the
// definitions of a stub (attr/__init__.pyi) symbols of the module's own
// (`attr/resolve_types().`) while the module binds the name to another
// definition (`from ._funcs import resolve_types` in attr/__init__.py), and
// it binds every use that it resolves through the stub to the stub's
// symbol: those uses never reach the implementation. It also takes each
// overload signature of a stub after the first for a use of the function.
// A stub declares what its module binds: its names are the module's, and
// its lines are declarations. Private to the unpacker unit (callers go
// through index_rewrite.h); thread-safe.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/module_table.h"

namespace dravik::unpacker::detail {

struct StubRepairCount {
  std::size_t joined = 0;    // stub symbols renamed to what the module binds
  std::size_t declared = 0;  // stub occurrences made declarations

  bool operator==(const StubRepairCount&) const = default;
};

// For each stub (".pyi") with facts: every occurrence of a global symbol
// standing on the name of a class or function statement
// (SourceFacts::declared_names) becomes a definition without an extent, a
// declaration without a body, listed after the implementation's; and where
// the stub's module has an implementation in the index, each top-level
// definition of the stub whose name the module binds to another symbol
// (ModuleTable::find) is renamed to that symbol throughout the index, with
// everything inside it (symbol_renames.h). `modules` is the table of
// `index` and `facts` before the call; it names stubs' symbols that the
// call renames.
StubRepairCount join_stubs_to_modules(scip::Index& index, const FactsByPath& facts,
                                      const ModuleTable& modules);

}  // namespace dravik::unpacker::detail
