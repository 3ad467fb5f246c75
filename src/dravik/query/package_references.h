// Which files of a converted SCIP database use a package: the documents
// with a non-definition occurrence of a symbol whose package identity
// (manager and name, any version) is the given one, other than the files of
// the package itself (those with a definition of one of its symbols).
// Serves blast-radius questions about what depends on a package.
//
// Reads through the caller's connection only and keeps nothing; database
// errors propagate.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dravik/base/sqlite.h"

namespace dravik::query {

// The files using symbols of the package (`manager`, `name`); with
// `descriptors`, only the symbol of the package with exactly that
// descriptor text (see unpacker::symbol_descriptors), so a symbol is
// matched across versions of its package. Declarations that merge into
// another module or the global scope (unpacker::merges_into_another_scope)
// are no symbols of the package.
std::set<std::string> files_using_package(sqlite::Database& conn, std::string_view manager,
                                          std::string_view name,
                                          const std::optional<std::string>& descriptors);

}  // namespace dravik::query
