// Delta builds: a commit's changes stacked on the live shards instead of a
// full rebuild.
//
// zoekt-git-index -delta finds the shards of the repository in the directory
// it builds into, indexes only the files that changed since the commit they
// hold, and gives every older shard a ".meta" companion that names the new
// commit and hides ("tombstones") the files it replaced. The run builds in a
// staging directory, so the live shards are given to zoekt as hard links: the
// indexer replaces companions through a rename and never writes into a
// shard, so the live files stay as they are until the staged set is
// installed.
//
// Each delta adds a shard and leaves the replaced content in the older ones,
// so deltas pay only while they stay few and small beside the full build;
// past that the run builds whole again (which compacts the set). zoekt's own
// -delta_threshold counts every shard, the full build's too, so the run
// decides from its record instead. REQUIRES for the calls that touch files:
// the caller holds the slug's build lock.
#pragma once

#include <cstddef>
#include <filesystem>

#include "dravik/config/config.h"
#include "dravik/foreman/zoekt/reuse.h"

namespace dravik::foreman {

// At most this many delta shards stand on one full build.
inline constexpr std::size_t MOST_DELTA_SHARDS = 16;

// Whether a delta on the shards `record` describes pays: fewer than
// MOST_DELTA_SHARDS deltas so far, and their bytes under half of the full
// build's.
bool worth_a_delta(const ShardRecord& record);

// Links the recorded live shards, with their companions, into
// `staging`; false (leaving `staging` empty) when a link cannot be made, on
// a file system without hard links or across two of them.
bool link_live_shards(const ShardRecord& record, const std::filesystem::path& staging,
                      const config::Root& root);

// Whether the shards of `record` in `staging` are still the live files: true
// after zoekt stacked a delta on them, false after it built whole instead.
bool still_linked(const ShardRecord& record, const std::filesystem::path& staging,
                  const config::Root& root);

}  // namespace dravik::foreman
