// What an agent tool needs of the repository an agent names: its registry
// row, its live published snapshot with the kinds of tables it carries, and
// a file argument placed inside its working tree. Every refusal is a
// ToolInputError whose message says what to do about it.
//
// Reads the registry read-only, afresh whenever it changed since the last
// call (registry_rows.h). Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dravik/base/error.h"
#include "dravik/keeper/snapshot_connection.h"
#include "dravik/registry/registered_repo.h"
#include "dravik/server/scip_pending.h"
#include "dravik/server/tool_arguments.h"
#include "dravik/server/unbuilt_java.h"

namespace dravik::server {

class ToolServer;

// The registry row of `slug`. Throws ToolInputError "no such repo: '<slug>'
// — getIndexStatus without arguments lists ..." when there is none.
registry::RegisteredRepo registered_repo(const ToolServer& tools, std::string_view slug);

struct RepoSnapshot {
  registry::RegisteredRepo repo;
  std::shared_ptr<keeper::SnapshotConnection> conn;
  bool has_scip = false;    // the converter's tables are there
  bool has_syntax = false;  // the syntax tables are there
  // Set while the snapshot's SCIP data follows its publication.
  std::optional<PendingScip> pending;
  // Set when its Java build failed after compiling some files.
  std::optional<UnbuiltJava> unbuilt;
};

// The registered repository `slug` with its live snapshot. Throws
// ToolInputError for an unknown slug and for one with nothing published.
RepoSnapshot open_repo_snapshot(ToolServer& tools, std::string_view slug);
// The same for a row the caller has read already.
RepoSnapshot open_repo_snapshot(ToolServer& tools, registry::RegisteredRepo repo);

// Throws ToolInputError "<tool> needs SCIP data — the snapshot of '<slug>'
// has none ..." when `snapshot` carries no converter tables ("… follows its
// publication …" while it is pending without rows carried from the snapshot
// before it).
void require_scip(const RepoSnapshot& snapshot, std::string_view tool);

// `path` as the snapshot stores file paths: relative to the repository's
// root, "/"-separated, links resolved. An absolute path is taken when it
// lies in the working tree. Throws ToolInputError "invalid path ..." or
// "path escapes repo root: ..." otherwise.
std::string repo_relative_path(const registry::RegisteredRepo& repo, const std::string& path);

}  // namespace dravik::server
