// Uses of a TypeScript module's member through a namespace import that the
// module re-exports under another name. Of `import * as checks from
// './checks'` and `checks.lowercase(...)`, where checks.ts says `export
// {_lowercase as lowercase} from './api'`, scip-typescript gives the use of
// `lowercase` a symbol local to the using document that nothing there
// defines, so the use is lost to the function. Private to the unpacker unit
// (callers go through index_rewrite.h); thread-safe.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"

namespace dravik::unpacker::detail {

// Gives each reference to a local symbol that its document does not define,
// standing after `m.` where the reference on m is to a module of the index,
// the global symbol that module exports under the reference's text: the one
// referenced on that name in one of its `export {...}` clauses
// (SourceFacts::export_clauses), else in a module it re-exports entirely
// (`export * from`), nearest first. Returns the number of references
// changed.
std::size_t attach_namespace_members(scip::Index& index, const FactsByPath& facts);

}  // namespace dravik::unpacker::detail
