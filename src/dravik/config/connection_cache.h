// The read-only snapshot connections of the commands: a connection cache
// over the data root, addressed by slug under PROJECT and BRANCH.
//
// Thin forwarding to dravik::keeper; the same thread-safety holds.
#pragma once

#include <memory>
#include <string_view>

#include "dravik/config/config.h"
#include "dravik/keeper/connection_cache.h"

namespace dravik::config {

// A fresh, empty cache over data_dir(root).
std::unique_ptr<keeper::IndexConnectionCache> new_connection_cache(const Root& root = std::nullopt);

// The connection to the slug's live published snapshot and its metadata.
// Throws keeper::IndexNotFoundError when nothing is published.
keeper::LiveConnection get_connection(keeper::IndexConnectionCache& cache, std::string_view slug);

void close_all(keeper::IndexConnectionCache& cache);

}  // namespace dravik::config
