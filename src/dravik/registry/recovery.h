// How `status` and the dashboard explain a repository's row: where a
// non-clean status came from and which command repairs it.
//
// Pure functions of the row; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dravik/registry/registered_repo.h"

namespace dravik::registry {

// The row's stored origin when it has one; otherwise one derived from the
// status: "scip-<state>" for a degraded row whose SCIP stage failed or was
// unavailable, "text-search" for another degraded row (its text index could
// not be rebuilt), "partial-index" for a partial one, ORIGIN_FAILED_HARD for
// a failed one, "interrupted" for an interrupted one and "none" for any
// other.
std::string origin_of(const RegisteredRepo& row);

// A one-line hint naming the dravik command that repairs the row's
// situation, or nullopt when there is nothing to repair (clean, partial or
// in-progress rows). A degraded row of a failed SCIP stage always also names
// `--no-scip`, which makes the runs plain; an indexer that setup.sh does not install is never
// sent to setup.sh, and `--no-scip` comes first for it.
std::optional<std::string> recovery_for(const RegisteredRepo& row);

// True for the programs dravik runs that setup.sh does not install
// (scip-java, scip-swift): no message about one sends the user to setup.sh.
bool setup_leaves_out(std::string_view program);

}  // namespace dravik::registry
