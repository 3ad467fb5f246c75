// The files of a published snapshot directory and its pointer: which
// versioned database is live for one set of coordinates (project,
// repository, branch). Keeper is the one place that names these files.
//
// Layout: config::snapshot_dir(<filestore_root>, project, repo, branch) holds
// the pointer file "current", whose one line is the file name of the live
// database ("index-<commit>-<generation>.db"; older releases wrote
// "index-<commit>.db"), and the versioned databases, each with its metadata
// file "<name without .db>.metadata.json". A publisher replaces the pointer
// atomically (publication.h), so a reader sees the old or the new name whole.
// Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/error.h"

namespace dravik::keeper {

inline constexpr std::string_view POINTER_FILENAME = "current";

// "index-<commit_sha>-<generation>.db": the name a publication gives a database.
std::string snapshot_name(std::string_view commit_sha, std::string_view generation);

// True for a name a pointer may hold: a plain file name (is_plain_file_name)
// of the form "index-….db" with something between the two parts.
bool is_snapshot_name(std::string_view name);

// True for a name of the pattern "index-*.db", the databases a snapshot
// directory listing counts (the middle part may be empty).
bool matches_snapshot_pattern(std::string_view name);

// The metadata file of a database: one trailing ".db" removed, then
// ".metadata.json" appended ("a.db" → "a.metadata.json", "a" → "a.metadata.json").
std::string metadata_file_name(std::string_view db_name);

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

// config::snapshot_dir of the coordinates; touches no file.
// REQUIRES: check_coordinates() accepted the coordinates.
std::filesystem::path index_dir(std::string_view filestore_root, std::string_view project,
                                std::string_view repo, std::string_view branch);

// The whole file; nullopt when it or a directory above it is missing.
// Throws OsError when it cannot be opened or read otherwise.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path);

}  // namespace detail
}  // namespace dravik::keeper
