#include "dravik/foreman/forget.h"

#include <filesystem>

#include "dravik/config/config.h"
#include "dravik/foreman/zoekt_shards.h"
#include "dravik/graph/graph_store.h"
#include "dravik/graph/package_graph.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/jobs/launch_record.h"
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
  std::optional<jobs::BuildLock> lock;
  try {
    lock.emplace(jobs::build_lock(slug));
  } catch (const jobs::BuildLockHeld& e) {
    return {.ok = false, .message = e.what(), .lock_held = true};
  }

  const fs::path registry_path = config::registry_db();
  auto row = registry::Registry(registry_path).get(slug);
  if (!row) return {false, "no such repo: " + slug};

  unpin_zoekt_repo_name(row->path);
  graph::GraphStore(registry_path).forget_repo(slug);
  if (fs::exists(config::index_dir(slug))) fs::remove_all(config::index_dir(slug));
  remove_zoekt_shards(slug);
  std::error_code ignored;
  fs::remove_all(config::lancedb_table(slug), ignored);
  fs::remove_all(config::swift_cache_dir(slug), ignored);
  jobs::clear_job_files(slug);

  registry::Registry(registry_path).forget(slug);
  return {true, "forgot " + slug};
}

}  // namespace dravik::foreman
