// `super(...)` in a TypeScript or JavaScript constructor calls the
// constructor of the class extended, but scip-typescript records no
// occurrence there: a base class's constructor would lack the calls of its
// subclasses' constructors. Private to the unpacker unit (callers go through
// index_rewrite.h); thread-safe.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"

namespace dravik::unpacker::detail {

// Adds, at the `super` of each SourceFacts::super_calls whose base name
// carries a reference to a class (`B#`), a reference marked as called
// (IdentifierFunction) to the class's constructor (B#`<constructor>`().)
// when the index holds that symbol, else to the class, in position order.
// Returns the number of references added.
std::size_t add_super_constructor_calls(scip::Index& index, const FactsByPath& facts);

}  // namespace dravik::unpacker::detail
