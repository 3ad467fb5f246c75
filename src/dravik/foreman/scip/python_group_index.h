// The combined scip-python index of a tree made group by group
// (python_parts.h), each group's index taken from the previous attempt when
// it kept one under the group's signature (python_increment.h), else made
// now. The groups' indexes are combined in the order of the groups
// (unpacker::merge_scip_indexes), whichever were made now, so an attempt
// that takes some of them writes what one that makes them all writes.
// Runs on the caller's thread (the indexer processes on threads of their
// own, python_parts.h).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dravik/declbase/manifest.h"
#include "dravik/foreman/scip/indexer_starting.h"
#include "dravik/foreman/scip/python_parts.h"

namespace dravik::foreman {

// How the tree's groups are indexed.
struct PythonGroupsPlan {
  std::vector<std::vector<std::string>> groups;  // paths in the tree, in path order
  std::vector<std::string> signatures;           // one a group
  int processes = 1;                             // at most at once
};

// The groups' indexes, packed (unpacker::pack_scip_index), by signature,
// and how many groups were indexed now.
struct PythonGroupsOutcome {
  std::map<std::string, std::string> packed;
  std::size_t indexed = 0;
};

// Writes the combined index of `plan`'s groups of the tree at `tree` to
// `output`, taking each group whose signature `kept` holds from it
// (nullptr: none). A plan of one group runs `indexer` (the command
// without "--output") at the tree's root; several run it as
// run_python_scip_parts does, in <scratch>. nullopt, writing nothing, when
// the tree cannot be split (run_python_scip_parts). Throws what the
// indexer's run and the combination throw. `starting` is told before
// the indexer starts, and not when every group is taken from `kept`.
std::optional<PythonGroupsOutcome> index_python_groups(
    const std::filesystem::path& tree, const declbase::SourceManifest& manifest,
    const PythonGroupsPlan& plan, const std::vector<std::string>& indexer,
    const std::map<std::string, std::string>& env, const StandInOf& stand_in_of,
    const std::map<std::string, std::string>* kept, const std::filesystem::path& scratch,
    const std::filesystem::path& output, const IndexerStarting& starting = {});

}  // namespace dravik::foreman
