// Uses of a TypeScript name that is both a type and a value. Where an
// interface or a type alias shares its name with a function or a constant
// (`interface $ZodType` and `const $ZodType`, declaration merging),
// scip-typescript puts every use of the name on both symbols, at one range:
// `x: $ZodType` and `$ZodType(...)` each count for the type and for the
// value. The place tells which is meant: a name where a type stands means
// the type, any other the value, and a name in an import statement or an
// `export {...}` clause means both. Private to the unpacker unit (callers go
// through index_rewrite.h); thread-safe.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"

namespace dravik::unpacker::detail {

// Removes, of each pair of references at one range whose symbols are a type
// and a term or a method of one name under one owner, the one the place
// does not mean (SourceFacts::type_names, import_statements,
// export_clauses). Returns the number of occurrences removed.
std::size_t split_value_and_type_uses(scip::Index& index, const FactsByPath& facts);

}  // namespace dravik::unpacker::detail
