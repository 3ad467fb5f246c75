// Forgetting a repository: its registry row and everything dravik keeps for
// it (graph data, published snapshots, zoekt shards, vector table, Swift
// cache, launch record and index log) plus the zoekt.name setting in the
// repository's own git configuration. Runs under the repository's build lock.
#pragma once

#include <string>
#include <utility>

namespace dravik::foreman {

// (true, "forgot <slug>") on success; (false, reason) when the slug is
// unusable, the build lock is held or the slug is not registered. Failures
// of the removal steps throw. The registry row is deleted last, so a forget
// that fails half-way can simply be run again.
std::pair<bool, std::string> forget_repo(const std::string& slug);

}  // namespace dravik::foreman
