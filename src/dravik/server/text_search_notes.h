// What text search cannot see, told beside its hits (searchCode's
// "freshnessNote", the dashboard's text column), so that no hits never
// reads as "not there":
//   - a repository with no snapshot yet: its first run is under way, or no
//     run has finished (every registered one for a search of all of them);
//   - tracked files of the searched repository that differ from HEAD: text
//     search shows them as committed, while the declarations (and the other
//     layers) read the work tree; the names of the query those declarations
//     hold in them are named, with the tool that finds them;
//   - for a search of every repository, those whose HEAD has moved past
//     their snapshot (snapshot_lag.h), a few named with their lag (a search
//     of one repository is told its lag with every other tool's answer).
//
// Reads the registry (unless given the row), the job files and the live
// snapshot on each call; git's listing of a work tree's dirty files, and its
// HEAD, are kept for two seconds. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "dravik/registry/registered_repo.h"

namespace dravik::server {

class ToolServer;

// The note for a search of `query` in `repo` (nullopt: every repository),
// whose registry row the caller may pass as `repo_row`; nullopt when text
// search sees all there is.
std::optional<std::string> text_search_note(ToolServer& tools,
                                            const std::optional<std::string>& repo,
                                            const std::string& query,
                                            const registry::RegisteredRepo* repo_row = nullptr);

}  // namespace dravik::server
