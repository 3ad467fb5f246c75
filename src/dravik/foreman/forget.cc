#include "dravik/foreman/forget.h"

#include <filesystem>

#include "dravik/config/config.h"
#include "dravik/foreman/zoekt_shards.h"
#include "dravik/graph/graph_store.h"
#include "dravik/graph/package_graph.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/jobs/job_files.h"
#include "dravik/registry/registry.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

std::pair<bool, std::string> forget_repo(const std::string& name) {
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
    return {false, e.what()};
  }

  const fs::path registry_path = config::data_dir() / "registry.db";
  std::optional<registry::RegisteredRepo> row;
  {
    registry::Registry registry(registry_path);
    try {
      row = registry.get(slug);
    } catch (...) {
      registry.close();
      throw;
    }
    registry.close();
  }
  if (!row) return {false, "no such repo: " + slug};

  unpin_zoekt_repo_name(row->path);
  {
    graph::GraphStore graph(registry_path);
    try {
      graph.forget_repo(slug);
    } catch (...) {
      graph.close();
      throw;
    }
    graph.close();
  }
  if (fs::exists(config::index_dir(slug))) fs::remove_all(config::index_dir(slug));
  remove_zoekt_shards(slug);
  std::error_code ignored;
  fs::remove_all(config::lancedb_dir() / (slug + ".lance"), ignored);
  fs::remove_all(config::swift_cache_dir(slug), ignored);
  jobs::clear_job_files(slug);

  registry::Registry registry(registry_path);
  try {
    registry.forget(slug);
  } catch (...) {
    registry.close();
    throw;
  }
  registry.close();
  return {true, "forgot " + slug};
}

}  // namespace dravik::foreman
