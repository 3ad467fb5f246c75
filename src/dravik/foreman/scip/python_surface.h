// What other files can see of a Python file: the part of its text that
// decides how the indexer resolves and types the names other files import
// from it. A change that leaves the surface alone (an edit inside the body
// of a function whose return type is annotated) changes what the indexer
// records for the file itself only; any other change may change what it
// records for the files importing it.
//
// The surface is the file's syntax tree (node kinds and token texts, so
// neither layout nor comments count) with the body of every function that
// declares its return type (and of every `__init__`, whose return type the
// checker knows) left out. Kept of such a body are the assignments to an
// attribute of the function's first parameter (`self.size = size`): they
// declare the attributes of its class. A body left out is seen no further,
// so a function nested in it is no surface either. Runs on the caller's
// thread with the caller's parser pool; walks the tree without recursion.
#pragma once

#include <string>
#include <string_view>

#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {

// The SHA-256 (lower-case hex) of the surface of the Python source `text`.
std::string python_surface_digest(syntax::ParserPool& pool, std::string_view text);

}  // namespace dravik::foreman
