// What a Java attempt keeps for the next one (java_build.h): the index
// scip-java wrote (before the rewrite that precedes the converter) with the
// signature of the Java inputs it was made from. Kept in the converted
// database, so that it travels with the converted tables into the
// published snapshot. Table: dravik_scip_java_index (signature, packed: the
// index as one zstd frame, unbuilt). Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dravik/base/sqlite.h"

namespace dravik::foreman {

struct KeptJavaIndex {
  std::string signature;
  std::string packed;  // unpacker::pack_scip_index of the index
  // Empty when the build ended well; when it failed after compiling some
  // files, what failed: "the Maven build failed (<its first error>)[; not
  // built: <module>, …]". The files it did not compile have no SCIP rows.
  std::string unbuilt{};
};

// Writes `kept` into the database at `db_path`, replacing what was kept
// there. Throws sqlite::DatabaseError.
void keep_java_index(const std::filesystem::path& db_path, const KeptJavaIndex& kept);

// What `snapshot` keeps; nullopt when it keeps nothing.
std::optional<KeptJavaIndex> kept_java_index(sqlite::Database& snapshot);

// The `unbuilt` of what `snapshot` keeps, without reading the index;
// nullopt when it keeps nothing or its build ended well.
std::optional<std::string> kept_java_build_failure(sqlite::Database& snapshot);

}  // namespace dravik::foreman
