/*
 * Forwards the config layer's connection calls to keeper::IndexConnectionCache, rooting the cache
 * at data_dir(root) and fixing the project and branch to PROJECT and BRANCH.
 */
#include "dravik/config/connection_cache.h"

namespace dravik::config {

std::unique_ptr<keeper::IndexConnectionCache> new_connection_cache(const Root& root) {
  return std::make_unique<keeper::IndexConnectionCache>(data_dir(root).string());
}

keeper::LiveConnection get_connection(keeper::IndexConnectionCache& cache, std::string_view slug) {
  return cache.get_connection(PROJECT, slug, BRANCH);
}

void close_all(keeper::IndexConnectionCache& cache) { cache.close_all(); }

}  // namespace dravik::config
