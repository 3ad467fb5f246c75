/*
 * Works out a slug's job state afresh on each call by checking sources in a fixed order: the build
 * lock, then a current launch record, then the SCIP and embedding locks, then a registry row left
 * at indexing. The first match wins, so a live run holding the build lock is never reported from a
 * stale record, and a newer launch is never hidden by a follower's lock.
 */
#include "dravik/jobs/job_state.h"

#include <chrono>

#include "dravik/jobs/build_lock.h"
#include "dravik/jobs/launch_record.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::jobs {

std::optional<JobState> job_state(std::string_view slug, bool indexed,
                                  const std::optional<std::string>& registry_status,
                                  const JobStateOptions& options) {
  const LockProbe probe = lock_state(slug, options.root);
  if (probe.held) {
    return JobState{"running", probe.pid, std::nullopt,
                    config::index_log(slug, options.root).string()};
  }
  const auto record = read_launch_record(slug, options.root);
  const std::string log = record ? record->log : config::index_log(slug, options.root).string();
  // With no registry stamp any record is current; otherwise it must be strictly newer, so the
  // run's first registry write retires it.
  const bool current_attempt =
      record && (!options.registry_updated_at || record->started_at > *options.registry_updated_at);

  if (current_attempt) {
    if (options.child != nullptr) {
      const pid_t pid = options.child->pid();
      if (const auto code = options.child->poll()) {
        return JobState{"failed-at-startup", pid, *code, log};
      }
      return JobState{"starting", pid, std::nullopt, log};
    }
    const Timestamp now = options.now.value_or(clock::now());
    // Without a child handle only the record's age decides: one 90 s old reads as starting, one
    // 130 s old as failed-at-startup.
    if (now - record->started_at < std::chrono::seconds(STARTUP_GRACE_SECONDS)) {
      return JobState{"starting", std::nullopt, std::nullopt, log};
    }
    return JobState{"failed-at-startup", std::nullopt, std::nullopt, log};
  }

  // Reached only when no launch record is current, so a SCIP or embedding lock is reported only
  // once the launch window has closed.
  if (const LockProbe scip = scip_lock_state(slug, options.root); scip.held) {
    return JobState{"scip", scip.pid, std::nullopt, config::index_log(slug, options.root).string()};
  }
  if (const LockProbe embedding = embed_lock_state(slug, options.root); embedding.held) {
    return JobState{"embedding", embedding.pid, std::nullopt,
                    config::index_log(slug, options.root).string()};
  }
  if (!indexed && registry_status == registry::text(registry::RunStatus::indexing)) {
    // The run this process launched tells how it ended (a crash by its signal).
    if (options.child != nullptr) {
      if (const auto code = options.child->poll()) {
        return JobState{"abandoned", options.child->pid(), *code, log};
      }
    }
    return JobState{"abandoned", std::nullopt, std::nullopt, log};
  }
  return std::nullopt;
}

}  // namespace dravik::jobs
