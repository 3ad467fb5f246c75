// Export and visibility macros in C and C++ class heads.
//
// Libraries mark exported classes with a macro between the keyword and the
// name (class LEVELDB_EXPORT DB {, struct CV_EXPORTS Point final : Base {).
// The grammars do not know the macro: they take it for the class name and
// read the rest as a function definition, so the class and its members are
// lost. The parser pool parses such a file again with the macros left out of
// its included ranges (parser_pool.h); byte offsets keep counting bytes of
// the whole file. Pure; thread-safe.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

namespace dravik::syntax::detail {

// The macros of `source` that the tree `root`, parsed from it, took for
// class names, in source order. A macro is a word of capitals, digits and
// underscores (at least two characters) after class, struct or union, that
// the tree made the name of a specifier without a body, and that is followed
// by further such words, the real name and then "{", ":" (not "::") or
// "final"; the further words are macros as well. A macro that the tree no
// longer reads as a name (already left out, or in a comment) is not
// returned.
std::vector<TSRange> class_head_macros(TSNode root, std::string_view source);

}  // namespace dravik::syntax::detail
