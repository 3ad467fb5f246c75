// The SCIP symbol-string grammar: five blank-separated fields (scheme,
// manager, package, version, descriptors), the last a chain of descriptors
// such as a/B#c().(x). Pure and thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "dravik/symbols/parsed_symbol.h"

namespace dravik::symbols {

// The parse of `symbol`, or nullopt for every local symbol and every string
// that does not fit the grammar. Never fails; one linear pass, no backtracking.
std::optional<ParsedSymbol> parse_symbol(std::string_view symbol);

}  // namespace dravik::symbols
