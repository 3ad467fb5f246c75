// How many bytes the stores take: whole directories, and what one
// repository owns in each store.
//
// Walks run while index runs may add and retire files: an entry that
// vanishes during a walk counts as gone, and a directory that cannot be
// listed is skipped. Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "dravik/base/json.h"

namespace dravik::dashboard {

// The bytes of every regular file below `path`, at any depth, names that
// begin with a dot included. `path` itself may be a link to a directory;
// below it, linked directories are not entered, and a link to a regular
// file counts its target's size. 0 when nothing exists at `path`.
std::int64_t dir_bytes(const std::filesystem::path& path);

// {"scip", "zoekt", "lance", "total"}: the bytes of the repository's
// published-snapshot directory, of its shard files (directly in the shard
// directory, named after exactly this slug as foreman/zoekt/shards.h describes,
// regular files only) and of its vector table
// ("<slug>.lance"), and their sum. All four are 0 for a slug that fails the
// slug rule: no path is built from it.
Json storage_sizes(const std::string& slug);

}  // namespace dravik::dashboard
