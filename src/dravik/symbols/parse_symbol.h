// The SCIP symbol-string grammar: five blank-separated fields (scheme,
// manager, package, version, descriptors), the last a chain of descriptors
// such as a/B#c().(x). Pure and thread-safe.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "dravik/symbols/parsed_symbol.h"

namespace dravik::symbols {

// The parse of `symbol`, or nullopt for every local symbol and every string
// that does not fit the grammar. Never fails; one linear pass, no backtracking.
std::optional<ParsedSymbol> parse_symbol(std::string_view symbol);

// The kinds of the descriptors that enclose the leaf of `symbol`, outermost
// first (what ParsedSymbol drops); nullopt where parse_symbol gives nullopt.
std::optional<std::vector<DescriptorKind>> enclosing_kinds(std::string_view symbol);

}  // namespace dravik::symbols
