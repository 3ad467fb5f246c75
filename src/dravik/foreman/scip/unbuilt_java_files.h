// The Java files a snapshot's SCIP rows leave out because the build that
// made them failed after compiling some files (java_build.h), with what
// failed. A snapshot whose rows come from such a build tells it through
// what the attempt kept (java_index_record.h), and its files are the Java
// files without SCIP rows; a snapshot that carries those rows onto a newer
// commit while SCIP follows (carried_rows.h) lists them in the table
// dravik_scip_carried_unbuilt, as they were in that build, without the
// files the newer commit no longer holds. Runs on the caller's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::foreman {

inline constexpr const char* CARRIED_UNBUILT_TABLE = "dravik_scip_carried_unbuilt";

struct UnbuiltJava {
  std::string failure;  // "the Maven build failed (…)[; not built: …]"
  // The Java files in scope not compiled, but module descriptors, sorted.
  std::vector<std::string> files;
};

// What the build behind the SCIP rows of `snapshot` (which holds the
// declaration store's and the converter's tables) did not compile; nullopt
// when that build ended well, or it compiled every file still in the tree.
std::optional<UnbuiltJava> unbuilt_java_files(sqlite::Database& snapshot);

// Writes into `carried` (being made from `previous`) the table that lists
// what unbuilt_java_files(previous) names of the files the syntax database
// `next` holds; nothing when it names none.
void carry_unbuilt_java_files(sqlite::Database& previous, sqlite::Database& next,
                              sqlite::Database& carried);

}  // namespace dravik::foreman
