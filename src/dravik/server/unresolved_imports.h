// The files that import a symbol's name where the TypeScript indexer did
// not resolve the import to the symbol: their uses of the name are in none
// of its occurrences, so a reference or caller total misses them. Answers
// name them instead of giving a silent total.
//
// A file is named when an import statement binds the name as the module
// exports it (`import {name}` or `import {name as other}`), SCIP records no
// symbol of the repository there (a symbol local to the file, one defined
// outside the repository, or none), and
//   - the import leads through the tree to the symbol (import_binding.h:
//     a path, a tsconfig alias, a package of the repository): its uses are
//     certainly the symbol's; or
//   - the module is one of the repository's packages (a package.json of the
//     tree names it, "zod" of "zod/v3") but the index finds no definition of
//     the name there (its entries are build output the clone lacks): they
//     may be, whatever the indexer made of them; or
//   - the module is neither a path nor a package of the repository, nor a
//     package it declares a dependency on (a package.json's
//     "dependencies", "devDependencies", "peerDependencies" or
//     "optionalDependencies") or one of Node's ("node:fs"), and the indexer
//     found nothing for it: they may be.
// An import that leads to another definition, or that the indexer resolved
// to a dependency's symbol, or of a declared dependency, names something
// else and is left out.
//
// Only for a symbol scip-typescript recorded that its module declares at
// its top level (imports bind nothing else). The imports are read once per
// snapshot (every TypeScript and JavaScript file that holds "import"
// parsed), cached process-wide; an answer then follows only those of the
// name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"
#include "dravik/server/symbol_match.h"
#include "dravik/server/tool_repo.h"

namespace dravik::server {

// The importing files, by path.
struct UnresolvedImports {
  std::string name;                           // the name they import
  std::vector<std::string> followed;          // whose import leads to the symbol
  std::vector<std::string> followed_modules;  // their module specifiers, each once
  std::vector<std::string> unplaced;          // whose module is a package of the
  std::vector<std::string> unplaced_modules;  // repository that holds no such name
  std::vector<std::string> unknown;           // whose module nobody resolves
  std::vector<std::string> unknown_modules;
};

// The files importing `target`'s name that its occurrences (those of the
// symbols naming its definition, symbols::same_definition_symbols) miss,
// of those `wanted` accepts. Where the query reached `target` through an
// unresolved import of `imported_as` (Resolution::imported_as), the files
// importing that name are followed whatever symbol `target` is (a module a
// package binds under a name: `import {z} from "zod/v3"`).
UnresolvedImports unresolved_imports(sqlite::Database& db, const RepoSnapshot& snapshot,
                                     const SymbolMatch& target,
                                     const std::function<bool(std::string_view)>& wanted,
                                     const std::optional<std::string>& imported_as = std::nullopt);

// Adds "unresolvedImportsNote" to `answer` when `found` names files: how
// many, the modules and the first paths, and that their `uses` ("uses",
// "calls") are not in the answer.
void add_unresolved_imports_note(Json& answer, const UnresolvedImports& found,
                                 std::string_view uses);

}  // namespace dravik::server
