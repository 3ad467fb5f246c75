// The syntax declarations a name means (symbol_resolution.h): found by
// its spelling among every declaration of the snapshot's syntax baseline
// (symbols/spelling_index.h over declbase::syntax_name_map, one index per
// snapshot in a process-wide cache), each with the facts the order of
// matches looks at. Declarations of one qualified name and kind make one
// match when at most one of them bears a body and they share a file, or are
// all C or C++ (a definition with its forward declarations or prototypes,
// told apart by the "}" that ends a body);
// a declaration that SCIP defines at the same place is left to SCIP.
//
// Reads through the caller's connection; thread-safe.
#pragma once

#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/server/code_context.h"
#include "dravik/server/scip_matches.h"
#include "dravik/server/symbol_match.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::server {

// The syntax declarations `name` matches that none of `scip` defines, in
// the order of the name map.
// REQUIRES: the snapshot carries the syntax tables.
// `code` reads the last line of C and C++ declarations, whose extent alone
// does not tell a prototype from a definition.
std::vector<SymbolMatch> syntax_name_matches(sqlite::Database& db, CodeContext& code,
                                             std::string_view name,
                                             const std::vector<ScipFound>& scip);

// The match of one syntax declaration: of the declarations that make one
// definition with it (a prototype with its definition, the definition
// first).
SymbolMatch syntax_symbol_match(sqlite::Database& db, CodeContext& code,
                                const syntax::SyntaxSymbol& row);

// The kind an answer names for one declaration (kind_label): a METHOD is a
// FUNCTION unless a type encloses or qualifies it.
std::string_view syntax_kind_label(sqlite::Database& db, const syntax::SyntaxSymbol& row);

}  // namespace dravik::server
