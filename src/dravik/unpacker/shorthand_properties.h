// Shorthand properties of TypeScript and JavaScript object literals (`{
// replacer, reviver }`, `export default { isValidElement }`). The name
// stands for the binding in scope, usually an import; scip-typescript gives
// the place a reference to that binding beside the property's definition,
// but where the literal's type comes from a generic parameter it gives the
// place only a reference to a symbol nothing defines (a local one, or a
// property of the literal such as `file.ts/replacer1:`): the place is lost
// to the function it names, and a definition asked for there is taken for
// one outside the repository. Private to the unpacker unit (callers go
// through index_rewrite.h); thread-safe.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"

namespace dravik::unpacker::detail {

// For each shorthand property (SourceFacts::shorthand_properties) whose
// place holds no reference to a symbol that is defined in the index or
// belongs to another file (one of another package included), where the
// document binds the name by an import or a top-level declaration: the
// references there to undefined symbols take the bound symbol, or the
// place gets a reference to it when it has none. Returns the number of
// places repaired.
std::size_t attach_shorthand_properties(scip::Index& index, const FactsByPath& facts);

}  // namespace dravik::unpacker::detail
