// The extents an indexer leaves out of its definitions (scip-java gives a
// method's definition only its name), taken from the syntax layer's
// declarations. Private to the unpacker unit (callers go through
// index_rewrite.h). Thread-safe.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_rewrite.h"

namespace scip {
class Index;
}  // namespace scip

namespace dravik::unpacker::detail {

// Gives the methods of an enum constant's body (and of an anonymous class
// in a field's initialiser) a global symbol under the constant or field:
// scip-java makes them local ("local 2"), which no call can be credited to,
// so the calls inside them went to the enum. A local defined where a
// declaration's name starts and followed by "(" becomes "<term>name()."
// ("<term>name(+1)." … for a second of the name), <term> the innermost
// global term definition ("…/Mode#OPEN.") whose declaration's extent holds
// it; its occurrences and SymbolInformation in the document follow. Runs
// before fill_definition_extents, which then gives them their extents.
// Returns the number of symbols renamed.
std::size_t name_constant_body_methods(scip::Index& index,
                                       const SyntaxDeclarationsOf& declarations);

// Gives each definition occurrence of a global symbol that has no extent
// the extent of the declaration whose name starts where the occurrence
// starts, for the documents `declarations` has some of. Returns the number
// of occurrences given one.
std::size_t fill_definition_extents(scip::Index& index, const SyntaxDeclarationsOf& declarations);

// Removes the definition occurrences of implicit constructors: scip-java
// defines the default constructor of a class that declares none
// ("…/X#`<init>`().") on the class's own name, where it would take the
// class's place among the definitions found by name. The constructor keeps
// its calls. For the documents `declarations` has some of; returns the
// number removed.
std::size_t drop_implicit_constructors(scip::Index& index,
                                       const SyntaxDeclarationsOf& declarations);

}  // namespace dravik::unpacker::detail
