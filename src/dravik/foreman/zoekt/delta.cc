/*
 * Decides whether a delta build still pays, hard-links the live shards into the staging directory
 * so zoekt can stack a delta on them, and afterwards tells from the first shard whether zoekt kept
 * those links or built whole.
 */
#include "dravik/foreman/zoekt/delta.h"

#include <cstdint>

namespace dravik::foreman {

namespace fs = std::filesystem;

bool worth_a_delta(const ShardRecord& record) {
  if (record.shards.size() - record.base_shards >= MOST_DELTA_SHARDS) return false;
  std::uintmax_t full = 0;
  std::uintmax_t stacked = 0;
  for (std::size_t i = 0; i < record.shards.size(); ++i) {
    (i < record.base_shards ? full : stacked) += record.shards[i].size;
  }
  // Deltas pay while their bytes stay under half the full build's: with 100 MB full, 40 MB of
  // deltas gives 80 < 100, true; 60 MB gives 120, false.
  return stacked * 2 < full;
}

bool link_live_shards(const ShardRecord& record, const fs::path& staging,
                      const config::Root& root) {
  const fs::path live = config::zoekt_dir(root);
  std::error_code ec;
  for (const RecordedShard& shard : record.shards) {
    fs::create_hard_link(live / shard.name, staging / shard.name, ec);
    const fs::path meta = live / (shard.name + ".meta");
    if (!ec && fs::exists(meta)) fs::create_hard_link(meta, staging / (shard.name + ".meta"), ec);
    if (ec) break;
  }
  if (!ec) return true;
  for (const auto& entry : fs::directory_iterator(staging)) fs::remove(entry.path());
  return false;
}

bool still_linked(const ShardRecord& record, const fs::path& staging, const config::Root& root) {
  std::error_code ec;
  const std::string& first = record.shards.front().name;
  return fs::equivalent(staging / first, config::zoekt_dir(root) / first, ec) && !ec;
}

}  // namespace dravik::foreman
