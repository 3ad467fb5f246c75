// Annotation macros after a C or C++ function's parameter list.
//
// Code marks functions with macros between the parameters and the body or
// the ";" (void Lock() EXCLUSIVE_LOCK_FUNCTION() {, bool Held() const
// LOCKS_EXCLUDED(mu_);, void Free() NO_THREAD_SAFETY_ANALYSIS {). The
// grammars do not know the macro: they take it for the function's name and
// the function itself for an error or a declaration of its own. The parser
// pool parses such a file again with the macros and their arguments left out
// of its included ranges (parser_pool.h), as it does for class-head macros
// (class_head_macros.h). Pure; thread-safe.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

namespace dravik::syntax::detail {

// The annotation macros of `source` that the tree `root`, parsed from it,
// took for a function's name, each with its parenthesised arguments, in
// source order. A run of annotations is one or more macro names (macro_
// words.h), each with optional balanced arguments, after the ")" of a
// parameter or argument list and any of const, volatile, override, final
// and noexcept, and followed by "{", ";", "=" or ":" (not "::"); the run is
// left out when the tree reads one of its macros as the name of a function
// definition or a function declarator.
std::vector<TSRange> annotation_macros(TSNode root, std::string_view source);

}  // namespace dravik::syntax::detail
