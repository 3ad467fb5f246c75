// What other files can see of a file of the TypeScript tree: all of it but
// the bodies of the functions, methods and arrow functions that declare
// their return type, which the checker never reads to type what other files
// take from it. A project whose documents leave out a file reads no more of
// it than its surface (typescript_units.h). Runs on the caller's thread
// with the caller's parser pool; walks the tree without recursion.
#pragma once

#include <string>
#include <string_view>

#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {

// The SHA-256 (lower-case hex) of the surface of the file at repository
// path `path` holding `text`: of the text without those bodies for a
// TypeScript source (.ts, .tsx, .mts, .cts; not a declaration file, which
// has no bodies), of the whole text for any other file.
std::string typescript_surface_digest(syntax::ParserPool& pool, const std::string& path,
                                      std::string_view text);

}  // namespace dravik::foreman
