/*
 * Resolves a name to a slug and checks that it is registered. It then takes the build, SCIP and
 * embedding locks in that order and removes every artifact kept for the repository. The registry
 * row is deleted after that, and the lock files last.
 */
#include "dravik/foreman/forget.h"

#include <filesystem>

#include "dravik/config/config.h"
#include "dravik/foreman/zoekt/shards.h"
#include "dravik/graph/graph_store.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/jobs/launch_record.h"
#include "dravik/jobs/semantic_progress.h"
#include "dravik/registry/registry.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

ForgetResult forget_repo(const std::string& name) {
  std::string slug;
  try {
    slug = config::repo_slug(name);
  } catch (const ValueError& e) {
    return {false, e.what()};
  }
  // An unknown slug is answered before the lock, so it creates nothing.
  const fs::path registry_path = config::registry_db();
  if (!fs::exists(registry_path)) return {false, "no such repo: " + slug};
  registry::Registry registry(registry_path);
  if (!registry.get(slug)) return {false, "no such repo: " + slug};
  std::optional<jobs::BuildLock> lock;
  std::optional<jobs::BuildLock> scip;
  std::optional<jobs::BuildLock> embedding;
  // If any one of the three locks is held, the whole forget is refused with lock_held set; locks
  // taken before it go out of scope on return.
  try {
    lock.emplace(jobs::build_lock(slug));
    scip.emplace(jobs::scip_lock(slug));
    embedding.emplace(jobs::embed_lock(slug));
  } catch (const jobs::BuildLockHeld& e) {
    return {.ok = false, .message = e.what(), .lock_held = true};
  }

  // Read again under the lock: another forget may have removed it meanwhile.
  auto row = registry.get(slug);
  if (!row) return {false, "no such repo: " + slug};

  unpin_zoekt_repo_name(row->path, slug);
  graph::GraphStore(registry_path).forget_repo(slug);
  const fs::path index_dir = config::index_dir(slug);
  if (fs::exists(index_dir)) fs::remove_all(index_dir);
  std::error_code ignored;
  fs::remove(index_dir.parent_path(), ignored);  // only when empty
  remove_zoekt_shards(slug);
  fs::remove_all(config::lancedb_table(slug), ignored);
  // The vector cache file is removed together with its -wal and -shm companions, each error
  // ignored, so a file that does not exist is no failure.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::remove(config::vector_cache(slug).string() + suffix, ignored);
  }
  jobs::clear_semantic_progress(slug, std::nullopt);
  jobs::clear_semantic_failure(slug, std::nullopt);
  fs::remove_all(config::swift_cache_dir(slug), ignored);
  jobs::clear_job_files(slug);
  fs::remove(config::scip_publish_lockfile(slug), ignored);

  registry.forget(slug);
  // The lock files go last, in the reverse of the order they were taken, once nothing else remains
  // for them to guard.
  embedding->remove_file();
  scip->remove_file();
  lock->remove_file();
  return {true, "forgot " + slug};
}

}  // namespace dravik::foreman
