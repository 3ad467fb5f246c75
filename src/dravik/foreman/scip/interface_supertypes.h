// The interfaces of a TypeScript source with the types their `extends`
// clauses name, from its tree-sitter parse, for the SCIP rewrite to give
// them the relationships scip-typescript leaves out. A supertype is named
// by its last name (C of `ns.C<T>`), where the indexer puts its reference.
//
// Positions are scip-typescript's: lines from 0, characters in UTF-16 code
// units. Runs on the caller's thread with the caller's parser pool.
#pragma once

#include <string>
#include <vector>

#include "dravik/syntax/parser_pool.h"
#include "dravik/unpacker/index_rewrite.h"

namespace dravik::foreman {

// The interfaces of `source`, a file of `language`, that extend something,
// in document order; none for a language other than TypeScript and TSX.
std::vector<unpacker::DeclaredSupertypes> interface_supertypes(syntax::ParserPool& pool,
                                                               const std::string& language,
                                                               const std::string& source);

}  // namespace dravik::foreman
