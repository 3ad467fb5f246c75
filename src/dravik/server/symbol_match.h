// SymbolMatch: one symbol that a tool's symbol argument may mean, from the
// SCIP data or from the syntax baseline, with what the order of matches
// looks at (symbols/match_order.h). A plain value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravik/query/source_range.h"
#include "dravik/symbols/descriptor_kind.h"
#include "dravik/symbols/match_order.h"

namespace dravik::server {

// A further place where the repository defines a match.
struct DefinitionPlace {
  std::string path;
  query::SourceRange range;  // the defined name, 0-based lines
};

// One symbol a query may mean.
struct SymbolMatch {
  std::string source;  // "scip" or "syntax"
  // The SCIP symbol string ("local N" for a symbol local to its document),
  // or the syntax symbol id of its first declaration.
  std::string symbol;
  std::string name;
  std::string qualified_name;  // enclosing names and the name, joined by "."
  symbols::DescriptorKind kind = symbols::DescriptorKind::TERM;
  // Where the repository defines it; nullopt for a symbol defined outside.
  std::optional<query::DocumentRef> document;  // SCIP: its document
  std::string path;
  query::SourceRange range;  // the defined name, 0-based lines
  // SCIP: further places where the repository defines it under another
  // qualified name (an indexer may give one symbol to functions of one name
  // nested in different methods).
  std::vector<DefinitionPlace> further_places;
  // Syntax: the declarations of the match (one definition with a body and
  // the declarations without one, such as forward declarations), bodies
  // first, each part with code before tests.
  std::vector<std::string> syntax_ids;
  symbols::MatchRank rank;

  bool defined_here() const { return !path.empty(); }
  bool is_local() const { return symbol.starts_with("local "); }
};

}  // namespace dravik::server
