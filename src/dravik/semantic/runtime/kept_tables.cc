/*
 * A process-wide most-recently-used list of mapped tables, keyed by table directory and guarded by
 * one mutex. kept_table moves a hit to the front, keep_table replaces any older entry and trims
 * the list to KEPT_TABLES, and forget_table drops an entry. Entries are shared pointers, so
 * dropping one from the list never unmaps a table a reader still holds.
 */
#include "dravik/semantic/runtime/kept_tables.h"

#include <list>
#include <mutex>
#include <utility>

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;

std::mutex kept_mutex;
// Newest first.
std::list<std::pair<fs::path, std::shared_ptr<const MappedTable>>> kept;

}  // namespace

std::shared_ptr<const MappedTable> kept_table(const fs::path& dir) {
  std::lock_guard lock(kept_mutex);
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->first != dir) continue;
    // splice moves the found node to the front without copying it, so the next eviction from the
    // back spares it.
    kept.splice(kept.begin(), kept, it);
    return kept.front().second;
  }
  return nullptr;
}

void keep_table(const fs::path& dir, std::shared_ptr<const MappedTable> table) {
  std::lock_guard lock(kept_mutex);
  // Erasing first keeps at most one entry per directory.
  std::erase_if(kept, [&](const auto& entry) { return entry.first == dir; });
  kept.emplace_front(dir, std::move(table));
  // One insert can overshoot the limit by only one, so one pop_back restores it.
  if (kept.size() > KEPT_TABLES) kept.pop_back();
}

void forget_table(const fs::path& dir) {
  std::lock_guard lock(kept_mutex);
  std::erase_if(kept, [&](const auto& entry) { return entry.first == dir; });
}

}  // namespace dravik::semantic
