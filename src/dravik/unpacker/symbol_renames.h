// Symbols of a decoded SCIP index given the names of others: where an
// indexer names one definition with two symbols, the repairs that find out
// (stub_modules.h, undefined_symbols.h) rename one to the other, with
// everything inside it (`pkg/A#m().` goes with `pkg/A#`). Private to the
// unpacker unit. A plain value; thread-safe to read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace scip {
class Index;
}  // namespace scip

namespace dravik::unpacker::detail {

class SymbolRenames {
 public:
  // Renames `from` (a global symbol) to `to`.
  void add(const std::string& from, const std::string& to) { renames_.insert_or_assign(from, to); }
  bool empty() const { return renames_.empty(); }
  std::size_t size() const { return renames_.size(); }

  // The new name of `symbol`: of a renamed symbol or of one inside it (the
  // innermost renamed one counts); nullopt for any other.
  std::optional<std::string> renamed(const std::string& symbol) const;

  // Renames in every occurrence, SymbolInformation, relationship and
  // enclosing symbol of `index`. A renamed SymbolInformation whose new
  // symbol has one already is removed (the converter keeps one per
  // symbol). Returns the number of occurrences renamed.
  std::size_t apply(scip::Index& index) const;

 private:
  std::unordered_map<std::string, std::string> renames_;
};

}  // namespace dravik::unpacker::detail
