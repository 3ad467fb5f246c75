// What a repository indexed as one language would gain from another's SCIP
// indexer: SCIP runs one indexer per repository, so a repository indexed as
// JavaScript has no precise data for its TypeScript files, and a name that
// only they declare answers "no symbol". An answer that finds nothing says
// how to index the repository for the other language.
//
// Reads through the caller's connection; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/server/tool_repo.h"

namespace dravik::server {

// " — this repository is indexed as <language>, so SCIP did not read its
// <n> <other> file(s): `dravik index <path> --slug <slug> --language <other>`
// indexes them", naming the language with a SCIP indexer that has the
// most files of the snapshot among those the repository is not indexed
// as; nullopt when there is none.
std::optional<std::string> other_language_hint(sqlite::Database& db, const RepoSnapshot& snapshot);

}  // namespace dravik::server
