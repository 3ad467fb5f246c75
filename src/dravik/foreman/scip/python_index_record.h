// The combined index a Python attempt made (before the rewrite that
// precedes the converter), kept with its record (python_increment.h) in
// the converted database, so that it travels with the converted tables
// into the published snapshot and the next attempt can bring it up to date
// instead of indexing every file again. Tables:
//   dravik_scip_python_index (singleton, setup, packed: the index as one
//     zstd frame) and dravik_scip_python_files (path, content, surface,
//     names: surfaces_by_name as a JSON object).
// Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/foreman/scip/python_increment.h"

namespace dravik::foreman {

struct KeptPythonIndex {
  PythonIndexRecord record;
  std::string packed;  // unpacker::pack_scip_index of the combined index
};

// Writes `kept` into the database at `db_path`, replacing what was kept
// there. Throws sqlite::DatabaseError.
void keep_python_index(const std::filesystem::path& db_path, const KeptPythonIndex& kept);

// What `snapshot` keeps; nullopt when it keeps nothing (a snapshot of
// another language, or of a version that kept nothing).
std::optional<KeptPythonIndex> kept_python_index(sqlite::Database& snapshot);

}  // namespace dravik::foreman
