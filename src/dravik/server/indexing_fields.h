// What the tool layer reports about a repository's background index run.
//
// Derived from the build lock, the launch record and the registry row on
// every call (see jobs/job_state.h); nothing is stored. Thread-safe.
#pragma once

#include "dravik/base/json.h"
#include "dravik/config/config.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::server {

// {"indexing": run} where run is null when no run is in flight, else
// {"state", "pid", "exitCode", "log", "startedAt"}: the job state, the
// run's pid and exit code when known (else null), its log path, and the
// launch time of the latest launch record in ISO 8601 (null without one).
// `indexed`: the repository has a published snapshot.
Json indexing_fields(const registry::RegisteredRepo& row, bool indexed,
                     const config::Root& root = std::nullopt);

}  // namespace dravik::server
