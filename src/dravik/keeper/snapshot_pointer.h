// The pointer file of a published snapshot directory: which versioned
// database is live for one set of coordinates (project, repository, branch).
//
// Layout: <filestore_root>/scip/<project>/<repo>/<branch>/ holds the pointer
// file "current", whose one line is the file name of the live database
// ("index-<commit>-<generation>.db"), and the versioned databases with their
// metadata files. A publisher replaces the pointer atomically, so a reader
// sees the old or the new name whole. Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dravik/base/error.h"

namespace dravik::keeper {

inline constexpr std::string_view POINTER_FILENAME = "current";

// Nothing is published for the coordinates: no pointer, an empty pointer, or
// a pointer naming a database that does not exist. Callers report it as "not
// indexed", never as an internal failure.
DRAVIK_ERROR_KIND(IndexNotFoundError, Error);

// "<project>/<repo>@<branch>", the coordinates as messages show them.
std::string coordinate_label(std::string_view project, std::string_view repo,
                             std::string_view branch);

// Throws ValueError unless each coordinate is one plain directory name: not
// empty, ".", or "..", and free of "/" and NUL.
void check_coordinates(std::string_view project, std::string_view repo, std::string_view branch);

// True when `name` can be joined to the snapshot directory as one file name
// (the same rule as for coordinates).
bool is_plain_file_name(std::string_view name);

// The live database's file name: the pointer's content without surrounding
// white space. Throws IndexNotFoundError "no published index for <label>"
// when the pointer (or a directory above it) is missing, and "empty pointer
// file for <label>" when it holds only white space; ValueError when the
// coordinates are unusable, the content is not UTF-8, or it is not a file
// name of the form "index-….db"; OsError when the file cannot be read.
std::string read_pointer(std::string_view filestore_root, std::string_view project,
                         std::string_view repo, std::string_view branch);

namespace detail {

// <filestore_root>/scip/<project>/<repo>/<branch>; touches no file.
// REQUIRES: check_coordinates() accepted the coordinates.
std::filesystem::path index_dir(std::string_view filestore_root, std::string_view project,
                                std::string_view repo, std::string_view branch);

}  // namespace detail
}  // namespace dravik::keeper
