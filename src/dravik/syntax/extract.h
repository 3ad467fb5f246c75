// extract_file: the one entry point from a captured source file to its
// ParsedSyntax.
//
// Runs on the caller's thread; the pool and the returned tree belong to the
// calling worker.
#pragma once

#include <optional>
#include <string_view>

#include "dravik/syntax/parsed_syntax.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/syntax/tree.h"

namespace dravik::syntax {

// The reason of a "partial" outcome.
inline constexpr std::string_view PARTIAL_REASON = "grammar produced error or missing nodes";

// Extracts the declarations of `source` (the file's raw bytes). The grammar
// identity comes first, so an unknown language (ValueError) or a missing
// runtime or grammar (SyntaxDependencyError) fails the call whatever the
// bytes. Bytes that are not UTF-8 give "failed" (no symbols, no tree); a tree
// with error or missing nodes gives "partial" and keeps its declarations.
// `tree`, when given, must be parsed from exactly these bytes with this
// language; it is used as is and the pool is not touched.
ParsedSyntax extract_file(std::string_view file_path, std::string_view source,
                          std::string_view language, ParserPool& pool,
                          std::optional<Tree> tree = std::nullopt);

// The grammar identity of a ".h" header whose own parse chooses between C and
// C++ (extract_c_header): the identities of both grammars together, so a
// change of either makes stored results ineligible for reuse.
// Throws SyntaxDependencyError like grammar_identity.
std::string c_header_identity();

// Extracts a ".h" header of a repository without C++ sources. It is parsed
// as C; when that parse has errors and the text holds "::" or a C++ keyword
// (class, namespace, template, typename, virtual, operator, public, private,
// protected) as a whole word, it is parsed as C++ too, and C++ is kept when
// its parse has fewer error and missing nodes. The outcome's `language` is the grammar kept, "c"
// or "cpp"; its parser_identity is c_header_identity() either way. Bytes
// that are not UTF-8 give "failed" under "c".
ParsedSyntax extract_c_header(std::string_view file_path, std::string_view source,
                              ParserPool& pool);

}  // namespace dravik::syntax
