/*
 * Maps symbols to new names and rewrites an index with them. renamed() finds the innermost renamed
 * symbol enclosing a given one. apply() runs it over every symbol string of every document and
 * keeps one SymbolInformation per resulting symbol.
 */
#include "dravik/unpacker/symbol_renames.h"

#include <string_view>
#include <unordered_set>

#include "dravik/unpacker/keep_in_place.h"
#include "dravik/unpacker/symbol_package.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

// True for a character that may end a SCIP descriptor (`/`, `#`, `.`, `:`,
// `!`, `)`, `]`): where the symbol of an enclosing definition may end.
bool ends_descriptor(char c) {
  return c == '/' || c == '#' || c == '.' || c == ':' || c == '!' || c == ')' || c == ']';
}

}  // namespace

std::optional<std::string> SymbolRenames::renamed(const std::string& symbol) const {
  if (renames_.empty() || !is_global_symbol(symbol)) return std::nullopt;
  // Tries prefixes from longest to shortest, so the innermost match wins. E.g. with `pkg/A#`
  // renamed to `pkg/B#`, `pkg/A#m().` fails whole and at `pkg/A#m()`, then matches at `pkg/A#` and
  // gives `pkg/B#m().`.
  for (std::size_t length = symbol.size(); length > 0; --length) {
    // A shorter prefix counts only where a descriptor ends, so a key matches an enclosing symbol,
    // not the front of a longer name.
    if (length < symbol.size() && !ends_descriptor(symbol[length - 1])) continue;
    const auto found = renames_.find(symbol.substr(0, length));
    if (found != renames_.end()) return found->second + symbol.substr(length);
  }
  return std::nullopt;
}

std::size_t SymbolRenames::apply(scip::Index& index) const {
  if (renames_.empty()) return 0;
  auto rename = [&](std::string& symbol) {
    std::optional<std::string> to = renamed(symbol);
    if (to) symbol = std::move(*to);
    return to.has_value();
  };
  // Filled before anything is renamed, so an info that keeps its name wins over a renamed one,
  // whichever document holds it.
  std::unordered_set<std::string> informed;  // symbols whose SymbolInformation stays as it is
  for (const scip::Document& document : index.documents()) {
    for (const scip::SymbolInformation& info : document.symbols()) {
      if (!renamed(info.symbol())) informed.insert(info.symbol());
    }
  }
  std::size_t changed = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
      if (rename(*occurrence.mutable_symbol())) ++changed;
    }
    keep_in_place(*document.mutable_symbols(), [&](int, scip::SymbolInformation& info) {
      // The first renamed info to take a name records it, so later ones renamed to that name are
      // dropped too.
      if (rename(*info.mutable_symbol()) && !informed.insert(info.symbol()).second) return false;
      rename(*info.mutable_enclosing_symbol());
      for (scip::Relationship& relationship : *info.mutable_relationships()) {
        rename(*relationship.mutable_symbol());
      }
      return true;
    });
  }
  return changed;
}

}  // namespace dravik::unpacker::detail
