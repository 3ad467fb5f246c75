// The tracked files of a repository's work tree that no longer hold what
// its live snapshot recorded: edited, added or deleted since it was taken.
// What a tool that finds nothing may be missing. Asks git which files differ
// from HEAD, then compares each with the snapshot's record (a file the
// snapshot read with an uncommitted edit already is not changed since).
// Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/server/tool_repo.h"

namespace dravik::server {

// The files, in git's order, whose work-tree bytes differ from those the
// snapshot `db` of `snapshot` recorded, or that it does not hold though the
// work tree does. A file whose bytes the snapshot did not record (one the
// syntax layer left out) is left out. Empty when git cannot tell.
std::vector<std::string> files_changed_since_snapshot(sqlite::Database& db,
                                                      const RepoSnapshot& snapshot);

}  // namespace dravik::server
