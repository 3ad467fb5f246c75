// What a TypeScript attempt keeps for the next one (typescript_units.h):
// the index scip-typescript wrote for each project (before the rewrite that
// precedes the converter), with its signature and the documents it holds,
// and the state of the tree's files, so that the next attempt computes
// again only the surfaces of files that changed. Kept in the converted
// database, so that it travels with the converted tables into the
// published snapshot. Tables:
//   dravik_scip_typescript_projects (project, signature, documents: a JSON
//     array of repository paths, packed: the index as one zstd frame) and
//   dravik_scip_typescript_files (path, content, surface).
// Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/foreman/scip/typescript_units.h"

namespace dravik::foreman {

struct KeptTypeScriptProject {
  std::string signature;
  std::set<std::string> documents;
  std::string packed;  // unpacker::pack_scip_index of its index
};

struct KeptTypeScriptIndex {
  std::map<std::string, KeptTypeScriptProject> projects;  // by the text that tells it
  std::map<std::string, TypeScriptFileState> files;       // by repository path
};

// Writes `kept` into the database at `db_path`, replacing what was kept
// there. Throws sqlite::DatabaseError.
void keep_typescript_index(const std::filesystem::path& db_path, const KeptTypeScriptIndex& kept);

// What `snapshot` keeps; nullopt when it keeps nothing.
std::optional<KeptTypeScriptIndex> kept_typescript_index(sqlite::Database& snapshot);

}  // namespace dravik::foreman
