// Symbols that name one definition, and which of them the repository
// defines.
//
// An indexer may name one definition with several symbols. scip-python
// names a function of the repository's own package by its module path in
// the repository ("src.flask.helpers/get_flashed_messages()."), and where
// that package is also installed in the Python environment, imports that
// resolve to the installed copy (the tests' `import flask`) name it by the
// installed module path ("flask.helpers/get_flashed_messages().", under the
// installed distribution's name and version). Only the first is defined in
// the repository's documents.
//
// Two symbols name the same definition when one is defined in the
// documents, the other is not, both come from the same indexer (scheme and
// manager), their leaf names and kinds are equal, their enclosing names are
// equal but for the outermost, and the defined one's outermost name equals
// the other's or ends with "." and it, where what comes before is no
// package of the documents (a module path inside the repository ending with
// the installed module path, under a directory imports start from, such as
// "src"; "src.app.utils" and an installed "utils" are not one module when
// src/app/__init__.py makes "app" a package).
//
// Reads global_symbols, mentions and documents of a converted SCIP database through
// the caller's connection; database errors propagate. Safe from several
// threads with one connection each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::symbols {

// True when a document of the database holds a definition of `symbol`.
bool defined_in_documents(sqlite::Database& conn, std::string_view symbol);

// `symbol` first, then the other symbols of its definition, in name-map
// order. For a symbol defined outside the documents whose definition one
// symbol of the documents names, that symbol's group (it comes first).
std::vector<std::string> same_definition_symbols(sqlite::Database& conn, std::string_view symbol);

}  // namespace dravik::symbols
