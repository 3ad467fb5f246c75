// The SCIP symbols a name means (symbol_resolution.h): found by its
// spelling among the snapshot's resolvable SCIP symbols (symbols/
// spelling_index.h, one index per snapshot in a process-wide cache), each
// with the facts the order of matches looks at. A symbol defined outside
// the repository that names one of the repository's definitions (symbols::
// same_definition_symbols) is folded into that definition's match.
//
// Reads through the caller's connection; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/symbol_match.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::server {

// A SCIP match with every place the repository defines it.
struct ScipFound {
  SymbolMatch match;
  std::vector<query::SymbolOccurrence> sites;
};

// The SCIP symbols `name` matches: the repository's own first, then those
// defined outside it, each in the order of the name map.
// REQUIRES: the snapshot carries SCIP tables.
std::vector<ScipFound> scip_name_matches(sqlite::Database& db, std::string_view name);

// Where a member is looked for: in the owner itself, or in the types it
// derives from (nearest first, the first that has one).
enum class MemberScope { own, inherited };

// The SCIP symbols that the name segments `members` mean inside the symbol
// `owner` ("Flask#" and {"wsgi_app"}: "Flask#wsgi_app()."), each with its
// case as spelled (or without it when none matches with it).
// REQUIRES: the snapshot carries SCIP tables; `members` is not empty.
std::vector<ScipFound> scip_member_matches(sqlite::Database& db, const std::string& owner,
                                           const std::vector<std::string>& members,
                                           MemberScope scope);

// The match of the SCIP symbol `symbol` (any kind, as typed), folded with
// the symbols that name the same definition.
SymbolMatch scip_symbol_match(sqlite::Database& db, const std::string& symbol);

// For a SCIP symbol that an indexer gave to functions of one name nested in
// different functions (match.further_places not empty), the extent of the
// function around the one that `path` defines at 0-based `line`: the uses
// of that one lie in it. nullopt for any other symbol or place.
std::optional<query::SourceRange> nested_scope(sqlite::Database& db, const SymbolMatch& match,
                                               const std::string& path, std::int32_t line);

// True when `file_rows` (the syntax declarations of one file) declare
// `name` at 0-based `line` right inside a function or method: a function
// nested in one, to which an indexer may give the symbol of a member of the
// same name.
bool declared_in_function(const std::vector<syntax::SyntaxSymbol>& file_rows, std::int32_t line,
                          const std::string& name);

// For a symbol nested_scope applies to, the syntax row of its definition
// whose enclosing function holds the place `path`, 0-based `line` (the
// innermost one); nullopt when none does.
std::optional<syntax::SyntaxSymbol> nested_definition_around(sqlite::Database& db,
                                                             const SymbolMatch& match,
                                                             const std::string& path,
                                                             std::int32_t line);

// The match of a symbol local to `document` ("local 12"), defined at `site`
// (its definition there, or the place asked about when the document holds
// none), called `name` as written there.
SymbolMatch local_symbol_match(const query::DocumentRef& document, const std::string& symbol,
                               const query::SourceRange& site, const std::string& name);

}  // namespace dravik::server
