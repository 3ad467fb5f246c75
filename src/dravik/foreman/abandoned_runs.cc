#include "dravik/foreman/abandoned_runs.h"

#include "dravik/jobs/build_lock.h"
#include "dravik/registry/registry.h"

namespace dravik::foreman {

bool settle_abandoned_run(const std::string& slug, const config::Root& root) {
  if (jobs::lock_state(slug, root).held) return false;
  std::optional<jobs::BuildLock> lock;
  try {
    lock.emplace(jobs::build_lock(slug, root));
  } catch (const jobs::BuildLockHeld&) {
    return false;
  }
  registry::Registry registry(config::registry_db(root));
  return registry.mark_interrupted(slug);
}

}  // namespace dravik::foreman
