// What an import the TypeScript indexer left unresolved binds. A fresh
// clone lacks what an install gives the indexer (a workspace package's
// build output, a base configuration a tsconfig extends), and the indexer
// then gives the imported name a symbol local to the importing file, with
// no definition. The import's module specifier still says where the name
// comes from, and the tree often holds it:
//   - a path ("./define", "../lib/index.js"): the file of the tree it
//     names, as TypeScript tries it (the path, with a TypeScript or
//     JavaScript suffix, a ".js" one read as ".ts", a folder's index file);
//   - an alias of the "paths" of the tsconfig.json nearest the importing
//     file ("~/*" of "./src/*"), from its "baseUrl" or its folder;
//   - a package: a package.json of the tree names it, and the name is what
//     its module binds (package_bindings.h), or, for a specifier that goes
//     on past the package's name ("@acme/lib/deep/inner"), what a file of
//     the package's folder or its src/ so named defines.
// Reads the snapshot's files through the caller's CodeContext; one call per
// thread at a time on one context.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/server/code_context.h"
#include "dravik/server/symbol_match.h"
#include "dravik/server/tool_repo.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::server {

// A name an import statement binds.
struct ImportedName {
  std::string module;  // the module specifier as written ("@acme/lib", "./define")
  std::string name;    // the name the module exports ("default" for a default import)
};

// A name an import statement binds, with where the statement writes it
// (the exported name: "a" of `import {a as b}`), 0-based, in bytes.
struct ImportSite {
  ImportedName imported;
  std::int32_t line = 0;
  std::int32_t byte_column = 0;
};

// The names the import statements of the TypeScript or JavaScript file
// `path` bind from a module by name (`import {a}`, `import {a as b}`), in
// order; none for a file of another language. Parses only the part of the
// file up to its last import written at the start of a line.
std::vector<ImportSite> named_imports(CodeContext& code, syntax::ParserPool& pool,
                                      const std::string& path);

// The import statement of the TypeScript or JavaScript file `path` that
// binds `local` (by its own name or an alias), the one over 0-based `line`
// when one is given; nullopt when there is none, or the file is of another
// language.
std::optional<ImportedName> imported_name(CodeContext& code, const std::string& path,
                                          std::optional<std::int32_t> line,
                                          const std::string& local);

// What the tree holds for an import of `imported` in the file `path`.
struct ImportTarget {
  // The module is a path or a package of the repository (one a package.json
  // of the tree names, found or not).
  bool in_tree = false;
  // The definitions of the imported name found there, best first.
  std::vector<SymbolMatch> matches;
  // How they were found, for the answer's "matchedBy".
  std::string how;
};

ImportTarget import_target(sqlite::Database& db, const RepoSnapshot& snapshot, CodeContext& code,
                           const std::string& path, const ImportedName& imported);

// The "name" of every tracked package.json: the repository's own packages.
std::set<std::string> own_packages(sqlite::Database& db, const RepoSnapshot& snapshot);

// The packages the tracked package.json files name in their
// "dependencies", "devDependencies", "peerDependencies" or
// "optionalDependencies", but for the repository's own (a workspace
// package's "workspace:*" dependency on another).
std::set<std::string> declared_dependencies(sqlite::Database& db, const RepoSnapshot& snapshot);

// True when `module` names a package of `dependencies` (declared_dependencies)
// or one of Node's own ("node:fs"): what it binds is no definition of the
// tree.
bool names_dependency(const std::string& module, const std::set<std::string>& dependencies);

}  // namespace dravik::server
