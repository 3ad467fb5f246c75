// Forgetting a repository: its registry row and everything dravik keeps for
// it (graph data, published snapshots, zoekt shards, vector table, Swift
// cache, launch record and index log), and a zoekt.name setting that an
// earlier release pinned to the slug in the repository's own git
// configuration. Runs under the repository's build lock and the locks of the
// runs that follow publication (SCIP, embedding).
#pragma once

#include <string>

namespace dravik::foreman {

struct ForgetResult {
  bool ok = false;
  // "forgot <slug>", or why nothing was removed.
  std::string message;
  // The refusal came from the build lock: a run (or another forget) holds it.
  bool lock_held = false;

  bool operator==(const ForgetResult&) const = default;
};

// {true, "forgot <slug>"} on success; {false, reason} when the slug is
// unusable, the build lock is held (lock_held set) or the slug is not
// registered. Failures of the removal steps throw. The registry row is
// deleted last, so a forget that fails half-way can simply be run again.
ForgetResult forget_repo(const std::string& slug);

}  // namespace dravik::foreman
