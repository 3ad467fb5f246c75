// What other files can see of a Python file: the part of its text that
// decides how the indexer resolves and types the names other files import
// from it.
//
// The surface is the file's syntax tree (node kinds and token texts, so
// neither layout nor comments count) without the bodies of the functions
// whose result the checker takes from their signature: those that declare
// their return type, and `__init__`. Such a body stays in the surface when
// it assigns an attribute of the function's first parameter without an
// annotation (`self.size = size`: the checker infers the attribute's type
// from the body); the annotated ones (`self.size: int = size`) are kept
// of it, as declarations of the class's attributes. A body left out is
// seen no further, so a function nested in it is no surface either.
//
// A stand-in is the file's text with those bodies replaced by `...` (and
// the attribute declarations kept): a module that the checker resolves and
// types as it does the file, at a fraction of its cost. Runs on the
// caller's thread with the caller's parser pool; walks the tree without
// recursion.
#pragma once

#include <string>
#include <string_view>

#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {

// The stand-in of the Python source `text`.
std::string python_stand_in(syntax::ParserPool& pool, std::string_view text);

}  // namespace dravik::foreman
