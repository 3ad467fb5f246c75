// The package identity (manager, name, version) that a non-local SCIP symbol
// string carries in its leading blank-separated components. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::unpacker {

struct SymbolPackage {
  std::string manager;
  std::string name;
  std::string version;

  bool operator==(const SymbolPackage&) const = default;
};

// The package of `symbol`, or nullopt for a local symbol, for fewer than four
// components and for the unspecified package name ".". Never fails.
std::optional<SymbolPackage> parse_symbol_package(std::string_view symbol);

namespace detail {

// At most `max_tokens` leading components of `symbol`: runs of blanks
// separate; a component starting with a backtick runs to the next backtick
// (no escaping), or to the end of the text, backtick kept, when none follows.
// The text after the last collected component is never examined.
std::vector<std::string> split_backtick_aware_tokens(std::string_view symbol,
                                                     std::size_t max_tokens);

}  // namespace detail
}  // namespace dravik::unpacker
