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

// True for a global symbol: one that is neither empty nor a document's own
// ("local <id>").
inline bool is_global_symbol(std::string_view symbol) {
  return !symbol.empty() && !symbol.starts_with("local ");
}

// The descriptor text of a SCIP symbol string: what follows its four
// package components (scheme, manager, name, version; a component may be
// written between backticks). nullopt for a local symbol or a string with
// fewer components.
std::optional<std::string> symbol_descriptors(std::string_view symbol);

// True for the symbol of a TypeScript declaration that merges into another
// module or into the global scope (inside `declare module "name" {...}` or
// `declare global {...}`): its package is the one of the file that declares
// it, yet code that uses the merged module or global does not use that
// file's package. Its descriptors hold a namespace with a quoted name, or
// the namespace "global" right after the file's own.
bool merges_into_another_scope(std::string_view symbol);

namespace detail {

// At most `max_tokens` leading components of `symbol`: runs of blanks
// separate; a component starting with a backtick runs to the next backtick
// (no escaping), or to the end of the text, backtick kept, when none follows.
// The text after the last collected component is never examined.
std::vector<std::string> split_backtick_aware_tokens(std::string_view symbol,
                                                     std::size_t max_tokens);

}  // namespace detail
}  // namespace dravik::unpacker
