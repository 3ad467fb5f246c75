/*
 * Finds "indexing" rows whose run is gone by probing the slug's build lock. presented only
 * relabels such a row as interrupted. settled also stores that change, writing while it holds the
 * lock itself.
 */
#include "dravik/foreman/abandoned_runs.h"

#include <optional>

#include "dravik/jobs/build_lock.h"
#include "dravik/registry/registry.h"

namespace dravik::foreman {

bool abandoned(const registry::RegisteredRepo& row, const config::Root& root) {
  return row.status == registry::text(registry::RunStatus::indexing) &&
         !jobs::lock_state(row.slug, root).held;
}

registry::RegisteredRepo presented(registry::RegisteredRepo row, const config::Root& root) {
  return abandoned(row, root) ? registry::marked_interrupted(std::move(row)) : row;
}

registry::RegisteredRepo settled(registry::RegisteredRepo row, const config::Root& root) {
  if (!abandoned(row, root)) return row;
  std::optional<jobs::BuildLock> lock;
  // Taking the lock before the write means a run that started after the probe keeps its row:
  // BuildLockHeld returns the row unchanged.
  try {
    lock.emplace(jobs::build_lock(row.slug, root));
  } catch (const jobs::BuildLockHeld&) {
    return row;
  }
  // When the registry reports that it changed nothing, the row is returned as it was read.
  if (!registry::Registry(config::registry_db(root)).mark_interrupted(row.slug)) return row;
  return registry::marked_interrupted(std::move(row));
}

}  // namespace dravik::foreman
