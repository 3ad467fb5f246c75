// Read side of syntax_symbols: a file's symbols, symbols by id, and the
// dotted-suffix search over syntax declarations.
//
// Every function only reads through the caller's connection and lets
// database errors and ValueError for a stored kind text that is no
// DescriptorKind propagate.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::declbase {

// The symbols of `file_path` (compared exactly) in ascending selection start
// byte; empty when there are none.
std::vector<syntax::SyntaxSymbol> file_symbols(sqlite::Database& conn, std::string_view file_path);

// The symbol with id `symbol`, or nullopt.
std::optional<syntax::SyntaxSymbol> get_syntax_symbol(sqlite::Database& conn,
                                                      std::string_view symbol);

// The symbols of `ids` that are stored, in the order of `ids`; fetched with
// IN lists that never exceed the connection's parameter limit.
std::vector<syntax::SyntaxSymbol> get_syntax_symbols(sqlite::Database& conn,
                                                     const std::vector<std::string>& ids);

struct FindSyntaxOptions {
  // true: only symbols of files without SCIP definition coverage.
  bool uncovered_only = true;
  // false: letter case is ignored.
  bool case_sensitive = true;
};

// The declarations whose qualified name equals `query` or ends with "." and
// `query` (case-sensitive unless the options say otherwise), looking first under the query's last
// segment; results in the order of the cached map of syntax_name_map.h.
std::vector<syntax::SyntaxSymbol> find_syntax_symbols(sqlite::Database& conn,
                                                      std::string_view query,
                                                      FindSyntaxOptions options = {});

}  // namespace dravik::declbase
