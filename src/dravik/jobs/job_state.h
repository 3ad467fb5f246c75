// What a repository's background indexing run is doing, as other processes
// see it.
//
// Three sources, strictly divided: the build lock for a run that is alive
// (and the SCIP and embedding locks for one that has published and follows),
// the launch record for the window between the spawn and the run taking the
// lock, and the registry row for everything after. A launch record is the
// current attempt while it is newer than the registry row's stamp; the run's
// first registry write makes it stale. Nothing is stored: every call
// recomputes. Thread-safe.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/clock.h"
#include "dravik/base/process.h"
#include "dravik/config/config.h"

namespace dravik::jobs {

// Seconds after a launch during which a run that has not taken the lock still
// counts as starting when the caller holds no child handle.
inline constexpr int STARTUP_GRACE_SECONDS = 120;

struct JobState {
  // "running", "starting", "failed-at-startup", "scip" (the snapshot is
  // published; a run brings its SCIP data, and takes up newer snapshots),
  // "embedding" (likewise, a run embeds its chunks) or "abandoned".
  std::string state;
  std::optional<pid_t> pid;
  std::optional<int> exit_code;
  std::optional<std::string> log;

  bool operator==(const JobState&) const = default;
};

struct JobStateOptions {
  // When the registry row was last stamped (its last_indexed); nullopt
  // without a row or stamp.
  std::optional<Timestamp> registry_updated_at{};
  // The handle of the child this process launched for the slug, not reaped
  // beforehand: job_state polls (and so may reap) it. Not owned.
  process::Child* child = nullptr;
  config::Root root{};
  // The instant a launch's age is measured against; nullopt is now.
  std::optional<Timestamp> now{};
};

// The run in flight for `slug`, or nullopt when none is. `indexed`: the
// repository has a published index; `registry_status`: its registry row's
// status, nullopt without a row. An "abandoned" run (its row left at
// "indexing", the lock free) carries the pid and exit code of options.child
// when that has ended, so a run that crashed says how (-11: SIGSEGV).
// Errors of child->poll() propagate.
std::optional<JobState> job_state(std::string_view slug, bool indexed,
                                  const std::optional<std::string>& registry_status,
                                  const JobStateOptions& options = {});

}  // namespace dravik::jobs
