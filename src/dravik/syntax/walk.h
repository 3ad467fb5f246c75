// The declaration walk: turns one parse tree into its SyntaxSymbol records.
//
// Visits every node in document order with an explicit stack (never by
// recursion, so nesting depth is bounded only by memory), unwraps wrappers
// (Python decorators, JavaScript/TypeScript export statements, C++ template
// heads), asks the language's rule what each node declares and builds names,
// qualified names, parents, spans and ids from the answers. Runs on the
// caller's thread; the tree must outlive the call.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "dravik/syntax/rule_protocol.h"
#include "dravik/syntax/span.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::syntax {

// All declarations of one file in emission order (pre-order, a declaration
// before what it contains). `source` is the buffer the tree was parsed from;
// `file_path` and `file_hash` enter every symbol and id. A language without a
// rule yields no symbols. When two declarations get the same id (same
// selection span and kind) only the first is kept and the later node is walked
// as one that declares nothing. Throws what the rule or the strict
// decoding of a name throws.
std::vector<SyntaxSymbol> walk_declarations(std::string_view language, TSNode root,
                                            std::string_view source, std::string_view file_path,
                                            std::string_view file_hash);

namespace detail {

// The walk with an explicit rule (nullptr: no rule); `language` selects the
// wrappers that are unwrapped.
std::vector<SyntaxSymbol> walk_declarations(std::string_view language, Rule rule, TSNode root,
                                            std::string_view source, std::string_view file_path,
                                            std::string_view file_hash);

// The node's own span.
Span node_span(TSNode node);

// The declaration a wrapper wraps, or a null node when `node` is no wrapper
// of `language` (or its wrapped field is absent).
TSNode unwrap(std::string_view language, TSNode node);

}  // namespace detail
}  // namespace dravik::syntax
