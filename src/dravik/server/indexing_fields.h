// What the tool layer reports about a repository's background index run.
//
// Built from the run's job state (jobs/job_state.h, derived afresh by the
// caller) and the launch record; nothing is stored. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/config/config.h"
#include "dravik/jobs/job_state.h"

namespace dravik::server {

// {"indexing": run} where run is null when no run is in flight (`state`
// nullopt), else {"state", "pid", "exitCode", "log", "startedAt"}: the job
// state, the run's pid and exit code when known (else null), its log path,
// and the launch time of `slug`'s launch record in ISO 8601 (null without
// one).
Json indexing_fields(std::string_view slug, const std::optional<jobs::JobState>& state,
                     const config::Root& root = std::nullopt);

}  // namespace dravik::server
