// Read side of syntax_symbols: a file's symbols, one symbol by id, and the
// dotted-suffix search over syntax declarations.
//
// Every function only reads through the caller's connection, caches
// nothing, and lets database errors and ValueError for a stored kind text
// that is no DescriptorKind propagate.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/symbols/name_map.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::declbase {

// The symbols of `file_path` (compared exactly) in ascending selection start
// byte; empty when there are none.
std::vector<syntax::SyntaxSymbol> file_symbols(sqlite::Database& conn, std::string_view file_path);

// The symbol with id `symbol`, or nullopt.
std::optional<syntax::SyntaxSymbol> get_syntax_symbol(sqlite::Database& conn,
                                                      std::string_view symbol);

struct FindSyntaxOptions {
  // true: only symbols of files without SCIP definition coverage.
  bool uncovered_only = true;
};

// The declarations whose qualified name equals `query` or ends with "." and
// `query` (case-sensitive), looking first under the query's last segment;
// results in name-map order. Long candidate lists are fetched in chunks that
// fit SQLite's parameter limit.
std::vector<syntax::SyntaxSymbol> find_syntax_symbols(sqlite::Database& conn,
                                                      std::string_view query,
                                                      FindSyntaxOptions options = {});

namespace detail {

// Short name -> candidates (symbol id, qualified name as dotted path, kind),
// keys and lists in the order the rows are read.
symbols::NameMap syntax_name_map(sqlite::Database& conn, bool uncovered_only);

}  // namespace detail
}  // namespace dravik::declbase
