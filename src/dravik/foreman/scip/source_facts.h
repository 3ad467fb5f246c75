// Where the import statements of a source file are, from its tree-sitter
// parse: Python "import" and "from ... import" statements, and TypeScript and
// JavaScript import declarations. The SCIP rewrite marks the references
// inside them as imports, which they are and not calls (scip-python and
// scip-typescript give them no Import role of their own).
//
// Positions count bytes within a line, as SCIP positions do for a line of
// ASCII text before the statement. Runs on the caller's thread with the
// caller's parser pool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dravik/syntax/parser_pool.h"
#include "dravik/unpacker/index_rewrite.h"

namespace dravik::foreman {

// The import statements of `source`, a file of `language`, in document
// order; none for a language without import statements here.
std::vector<unpacker::TextRange> import_statements(syntax::ParserPool& pool,
                                                   const std::string& language,
                                                   const std::string& source);

// The import statements of the file at `relative_path` under `repo_path`,
// its language taken from its suffix; none when the file cannot be read.
// REQUIRES: `relative_path` is a tracked regular file of the repository.
std::vector<unpacker::TextRange> import_statements_of_file(syntax::ParserPool& pool,
                                                           const std::filesystem::path& repo_path,
                                                           const std::string& relative_path);

}  // namespace dravik::foreman
