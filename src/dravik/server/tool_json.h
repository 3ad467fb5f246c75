// How the agent tools and the dashboard write absent values, places and
// symbols into their answers. Lines are 1-based (as editors show them);
// characters are 0-based offsets as the indexer or parser counted them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/query/source_range.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::server {

// The value, or null when there is none.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// {"path", "line", "character", "endLine", "endCharacter"}.
Json location_json(std::string_view path, const query::SourceRange& range);
// {"path", "line", "character"} of where `range` starts: the place of a
// reference, a call or a definition's name.
Json position_json(std::string_view path, const query::SourceRange& range);

// Every string under a "path" key of `answer`, at any depth: the files it
// names.
std::set<std::string> answer_paths(const Json& answer);

// The kind an answer names: the descriptor kind's text, but "FUNCTION" for a
// METHOD that is no member of a type or an object (a function of a module or
// package, or one nested in a function).
std::string_view kind_label(symbols::DescriptorKind kind, bool member);

// {"symbol", "name", "kind", "qualifiedName"} of a SCIP symbol string: the
// leaf name, its kind (kind_label) and the enclosing names with it, joined
// by "." (the package left out); name is the whole string and kind null when
// it does not parse.
Json scip_symbol_json(std::string_view symbol);

// A declaration of the syntax baseline: {"symbol", "name", "kind",
// "qualifiedName"} (`kind` as the answer names it), the location of its
// name, and "extent", the location of the whole declaration.
Json syntax_symbol_json(const syntax::SyntaxSymbol& symbol, std::string_view kind);

}  // namespace dravik::server
