// Module-level variables declared with an annotation (`request: Request =
// LocalProxy(...)`). scip-python names such a variable as a term inside a
// term of its own name (`flask.globals`/request.request.), while a use it
// resolves another way (through an installed copy, a stub, a re-export)
// names the plain term (`flask.globals`/request.): one variable under two
// symbols, its qualified name doubled. The rewrite gives it the plain one.
// Private to the unpacker unit (callers go through index_rewrite.h);
// thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace scip {
class Index;
}  // namespace scip

namespace dravik::unpacker::detail {

// The plain symbol of a scip-python symbol that names a module's variable
// twice (`<module>/name.name.` -> `<module>/name.`); nullopt for any other.
std::optional<std::string> single_variable_symbol(const std::string& symbol);

// Renames every such symbol of `index`, in occurrences, SymbolInformation
// and relationships alike. Returns the number of symbols renamed.
std::size_t join_annotated_variables(scip::Index& index);

}  // namespace dravik::unpacker::detail
