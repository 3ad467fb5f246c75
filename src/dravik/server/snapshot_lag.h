// What an answer read from a repository's live snapshot may miss, said
// beside it so that an empty or short answer never reads as "not there":
// HEAD of the work tree past the snapshot's commit, and, for a name the
// snapshot lacks, the precise (SCIP) data that follows its publication.
//
// Reads the snapshot pointer on every call; reads HEAD (from the
// repository's files, git/head_files.h, else from git) and, when it differs,
// asks git how many commits lie between, at most once in two seconds per
// work tree and snapshot. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::server {

class ToolServer;

// The live snapshot of a repository whose HEAD has moved past it.
struct SnapshotLag {
  std::string commit;                 // the snapshot's
  std::string head;                   // the work tree's
  std::optional<std::int64_t> newer;  // commits HEAD reaches past it, when git can tell
};

// nullopt when nothing is published, HEAD is the snapshot's commit, or
// HEAD cannot be read.
std::optional<SnapshotLag> snapshot_lag(const ToolServer& tools,
                                        const registry::RegisteredRepo& repo);

// "snapshot of <commit>, HEAD is <commit>, N commits newer" ("HEAD is
// <commit>, not a descendant" when git cannot count).
std::string lag_text(const SnapshotLag& lag);

// What an answer or a miss is of.
enum class Answered {
  found,        // an answer
  missed,       // the error of a miss
  missed_name,  // the error of a miss of a name asked without a position
};

// Adds to `value`, what the tool `tool` answered for the repository `slug`,
// what it may miss: to an answer a "freshnessNote" (the lag first, before a
// note the tool wrote itself); to the error value of a miss, the lag and,
// for a tool that resolves names, the SCIP data that follows and, for a name
// (files_changed_since_snapshot), the files the work tree changed since the
// snapshot, before its message. Nothing when the snapshot is current; what
// cannot be read is left unsaid.
void add_snapshot_notes(ToolServer& tools, std::string_view tool, std::string_view slug,
                        Json& value, Answered answered);

}  // namespace dravik::server
