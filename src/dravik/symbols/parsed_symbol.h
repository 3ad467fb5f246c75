// ParsedSymbol: what the symbol grammar keeps of a SCIP symbol string (the
// package name, the leaf descriptor's name and kind, and the names of the
// enclosing descriptors). Scheme, manager, version, enclosing kinds and method
// disambiguators are dropped, so overloads parse to equal values.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "dravik/symbols/descriptor_kind.h"

namespace dravik::symbols {

struct ParsedSymbol {
  std::string package;               // third field, verbatim
  std::string name;                  // leaf name, unescaped, case kept
  DescriptorKind kind;               // leaf kind
  std::vector<std::string> parents;  // enclosing names, outermost first

  // package, parents and name joined with "." (nothing skipped or escaped).
  std::string dotted_path() const;
  // parents and name joined with "." (the package left out).
  std::string qualified_name() const;

  bool operator==(const ParsedSymbol&) const = default;
};

}  // namespace dravik::symbols

template <>
struct std::hash<dravik::symbols::ParsedSymbol> {
  std::size_t operator()(const dravik::symbols::ParsedSymbol& parsed) const noexcept;
};
