/*
 * Measures how many bytes the stores take on disk. dir_bytes walks a directory tree with an
 * explicit stack and sums regular file sizes through regular_file_bytes. storage_sizes adds up one
 * repository's snapshot directory, its shard files and its vector table. Filesystem errors never
 * propagate: an entry that cannot be examined counts 0, and a directory that cannot be listed is
 * skipped.
 */
#include "dravik/dashboard/storage.h"

#include <vector>

#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/foreman/zoekt/shards.h"

namespace dravik::dashboard {
namespace {

namespace fs = std::filesystem;

// The size of the regular file that `entry` is or links to; 0 otherwise, and
// when the file vanished or cannot be examined.
std::int64_t regular_file_bytes(const fs::directory_entry& entry) {
  std::error_code error;
  // The error check covers an entry that vanished between listing and examination.
  if (!entry.is_regular_file(error) || error) return 0;
  auto size = fs::file_size(entry.path(), error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

std::int64_t dir_bytes(const fs::path& path) {
  std::error_code error;
  // is_directory follows links, so a `path` that links to a directory is walked.
  if (!fs::is_directory(path, error)) return 0;
  std::int64_t total = 0;
  // An explicit stack in place of recursion, so a deep tree costs heap rather than call stack.
  std::vector<fs::path> pending{path};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::directory_entry& entry = *it;
      std::error_code kind_error;
      // is_directory follows the link but is_symlink does not, so a linked directory falls to the
      // else branch, where it counts 0 as no regular file.
      if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error)) {
        pending.push_back(entry.path());
      } else {
        total += regular_file_bytes(entry);
      }
    }
    // Without this, a failure to open one directory would leave `error` set and silently skip
    // every later directory too.
    error.clear();
  }
  return total;
}

Json storage_sizes(const std::string& slug) {
  std::int64_t scip = 0, zoekt = 0, lance = 0;
  // The slug is checked before any path is built from it.
  if (slug_rule_holds(slug)) {
    scip = dir_bytes(config::index_dir(slug));
    std::error_code error;
    fs::directory_iterator it(config::zoekt_dir(), error);
    // A missing shard directory or a listing error ends the sum with what was counted so far.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      // Shards named exactly after the slug: "api" never counts the
      // shards of "api_v2".
      if (foreman::detail::is_shard_of(it->path().filename().string(), slug)) {
        zoekt += regular_file_bytes(*it);
      }
    }
    lance = dir_bytes(config::lancedb_table(slug));
  }
  return {{"scip", scip}, {"zoekt", zoekt}, {"lance", lance}, {"total", scip + zoekt + lance}};
}

}  // namespace dravik::dashboard
