// What the syntax layer tells the SCIP rewrite about a source file
// (unpacker::SourceFacts), from its tree-sitter parse:
//   - Python, TypeScript and JavaScript: where the import statements are
//     (scip-python and scip-typescript give their references no Import
//     role of their own), and the names the syntax tree calls: the callee
//     of a call, of `new` and of a tagged template, a decorator's name, a
//     JSX element's component (f of `f(...)`, m of `a.m(...)`);
//   - Python besides: that references stand on their symbol's name, the
//     names imports bind with "as", the modules of star imports, the names
//     `from m import` binds, the values of `__all__` and the names they
//     list, the paths of names joined by dots, the functions declared by
//     @overload signatures before their implementation, the classes and
//     functions the module's own statements define, and the names of all
//     class and function statements.
//   - TypeScript and JavaScript besides: the names that stand where a
//     type is meant, the `export {...}` clauses, and each `super(...)`
//     with the base its class extends.
// Positions count bytes within a line. A text that breaks a line with a
// "\r" alone has none of these facts: the indexers' lines and the parse
// tree's rows would not match. Runs on the caller's thread with the
// caller's parser pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dravik/syntax/parser_pool.h"
#include "dravik/unpacker/index_rewrite.h"
#include "dravik/unpacker/source_facts_record.h"

namespace dravik::foreman {

// The facts of `text`, a file of `language`; only the text for a language
// without facts here (or a text with a lone "\r").
unpacker::SourceFacts source_facts(syntax::ParserPool& pool, const std::string& language,
                                   std::string text);

// The facts of the file at `file`, whose repository path `relative_path`
// tells its language; nullopt for a language without facts here or a file
// that cannot be read.
std::optional<unpacker::SourceFacts> source_facts_of_file(syntax::ParserPool& pool,
                                                          const std::filesystem::path& file,
                                                          const std::string& relative_path);

// The declarations the syntax layer extracts from the file at `file`
// (the name and the whole declaration of each), with its text, for a Java
// or Kotlin document, whose indexer gives its definitions no extent;
// nullopt for another language or a file that cannot be read.
std::optional<unpacker::SyntaxDeclarations> syntax_declarations_of_file(
    syntax::ParserPool& pool, const std::filesystem::path& file, const std::string& relative_path);

}  // namespace dravik::foreman
