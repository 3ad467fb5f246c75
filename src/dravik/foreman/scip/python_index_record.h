// What a Python attempt keeps for the next one (python_increment.h): the
// index scip-python wrote for each group of the tree (before the rewrite
// that precedes the converter), by the group's signature, and the state
// of the files the signatures were taken over. Kept in the converted
// database, so that it travels with the converted tables into the
// published snapshot. Tables:
//   dravik_scip_python_groups (signature, packed: the group's index as one
//     zstd frame) and dravik_scip_python_files (path, content, stand_in).
// Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/foreman/scip/python_increment.h"

namespace dravik::foreman {

struct KeptPythonIndex {
  // The files the signatures were taken over, by path in the tree.
  std::map<std::string, PythonFileState> files;
  // unpacker::pack_scip_index of each group's index, by its signature.
  std::map<std::string, std::string> groups;
};

// Writes `kept` into the database at `db_path`, replacing what was kept
// there. Throws sqlite::DatabaseError.
void keep_python_index(const std::filesystem::path& db_path, const KeptPythonIndex& kept);

// What `snapshot` keeps; nullopt when it keeps nothing (a snapshot of
// another language, or of a version that kept nothing or kept it otherwise).
std::optional<KeptPythonIndex> kept_python_index(sqlite::Database& snapshot);

}  // namespace dravik::foreman
