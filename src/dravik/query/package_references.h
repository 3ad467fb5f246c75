// Which files of a converted SCIP database use a package: the documents
// with a non-definition occurrence of a symbol whose package identity
// (manager and name, any version) is the given one. Serves blast-radius
// questions about repositories that depend on a package.
//
// Reads through the caller's connection only and keeps nothing; database
// errors propagate.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::query {

struct PackageFiles {
  std::vector<std::string> files;  // sorted, at most the limit
  bool truncated = false;          // further files were left out
};

// The files referencing symbols of the package (`manager`, `name`); with
// `descriptors`, only the symbol of the package with exactly that
// descriptor text (see symbol_descriptors), so a symbol is matched across
// versions of its package.
PackageFiles files_referencing_package(sqlite::Database& conn, std::string_view manager,
                                       std::string_view name,
                                       const std::optional<std::string>& descriptors,
                                       std::size_t limit);

// The descriptor text of a SCIP symbol string: what follows its four
// package components (scheme, manager, name, version; a component may be
// written between backticks). nullopt for a local symbol or a string with
// fewer components.
std::optional<std::string> symbol_descriptors(std::string_view symbol);

}  // namespace dravik::query
