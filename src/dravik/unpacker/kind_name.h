// Names of SCIP symbol kinds (the schema's SymbolInformation.Kind), as stored
// in global_symbols.kind. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dravik::unpacker {

// The enumerator name spelled as the schema spells it; nullopt for no kind
// (a NULL column) and for a number the enumeration does not define.
std::optional<std::string> kind_name(std::optional<std::int64_t> kind);

}  // namespace dravik::unpacker
