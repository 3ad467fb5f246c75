/*
 * Builds, saves, loads and checks the record of a slug's zoekt shards. shards_in lists the slug's
 * shards in name order, and slug_repository accepts only a shard whose metadata holds the slug
 * alone, untombstoned. Every check runs through these two, so a shard that fails either makes the
 * caller rebuild. recorded_live_shards compares the record with the listing position by position,
 * which relies on both being in name order.
 */
#include "dravik/foreman/zoekt/reuse.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "dravik/base/error.h"
#include "dravik/base/file_replace.h"
#include "dravik/foreman/program_identity.h"
#include "dravik/foreman/zoekt/shard_metadata.h"
#include "dravik/foreman/zoekt/shards.h"

namespace dravik::foreman {
namespace {

// The slug's shards in `dir`, by name; none when `dir` cannot be listed
// (which makes every caller rebuild).
std::vector<fs::path> shards_in(const fs::path& dir, const std::string& slug) {
  std::vector<fs::path> found;
  std::error_code ec;
  // increment(ec) ends the loop at the first error instead of throwing, and that error then
  // discards everything found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (detail::is_shard_of(it->path().filename().string(), slug)) found.push_back(it->path());
  }
  if (ec) return {};
  // Name order is the order a record keeps, so recorded_live_shards can match the listing to the
  // record index by index.
  std::sort(found.begin(), found.end());
  return found;
}

// The one repository of the shard at `path` when zoekt's metadata names
// `slug` and is not tombstoned; nullopt otherwise.
std::optional<ZoektShardRepository> slug_repository(const fs::path& path, const std::string& slug) {
  auto metadata = read_zoekt_shard_metadata(path);
  // A shard holding several repositories, or none, never counts as the slug's.
  if (!metadata || metadata->repositories.size() != 1) return std::nullopt;
  ZoektShardRepository repo = std::move(metadata->repositories.front());
  if (repo.name != slug || repo.tombstone) return std::nullopt;
  return repo;
}

Json record_json(const ShardRecord& record) {
  Json shards = Json::array();
  for (const RecordedShard& shard : record.shards) {
    shards.push_back({{"name", shard.name}, {"size", shard.size}});
  }
  return {{"build", record.build},
          {"index_options", record.index_options},
          {"shards", shards},
          {"base_shards", record.base_shards},
          {"indexed_files", record.indexed_files ? Json(*record.indexed_files) : Json(nullptr)},
          {"skipped", record.skipped ? text_search_skips_json(*record.skipped) : Json(nullptr)}};
}

// The one commit of a repository that zoekt-git-index indexed as dravik
// runs it; nullopt for any other set of branches.
std::optional<std::string> indexed_commit(const ZoektShardRepository& repo) {
  // Any other branch, or more than one, means the shards were not built as dravik runs
  // zoekt-git-index, so no commit is claimed.
  if (repo.branches.size() != 1 || repo.branches.front().name != ZOEKT_INDEXED_BRANCH) {
    return std::nullopt;
  }
  return repo.branches.front().version;
}

}  // namespace

Json zoekt_build_inputs() {
  // An unset or an empty CTAGS_COMMAND both fall back to universal-ctags, so the two give the same
  // build inputs.
  const char* ctags = std::getenv("CTAGS_COMMAND");
  return {
      {"zoekt-git-index", program_identity("zoekt-git-index")},
      {"ctags", program_identity(ctags != nullptr && *ctags != '\0' ? ctags : "universal-ctags")},
      {"arguments", zoekt_index_cmd("<shards>", "<repository>")}};
}

std::optional<ShardRecord> describe_shards(const fs::path& dir, const std::string& slug,
                                           const Json& build,
                                           std::optional<long long> indexed_files,
                                           std::size_t base_shards) {
  ShardRecord record{build, "", {}, 0, indexed_files, std::nullopt};
  std::vector<ZoektSkippedDocument> skipped;
  for (const fs::path& path : shards_in(dir, slug)) {
    auto repo = slug_repository(path, slug);
    // The first shard sets index_options and each later one must match it, so shards built with
    // two option sets yield no record.
    if (!repo || (!record.shards.empty() && repo->index_options != record.index_options)) {
      return std::nullopt;
    }
    auto documents = read_zoekt_skipped_documents(path);
    if (!documents) return std::nullopt;
    // A skipped document is dropped when this shard's own metadata, its companion included,
    // tombstones its path, meaning a later delta replaced that file.
    for (ZoektSkippedDocument& doc : *documents) {
      if (std::find(repo->file_tombstones.begin(), repo->file_tombstones.end(), doc.path) ==
          repo->file_tombstones.end()) {
        skipped.push_back(std::move(doc));
      }
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    record.index_options = repo->index_options;
    record.shards.push_back({path.filename().string(), size});
  }
  if (record.shards.empty()) return std::nullopt;
  // 0 means every shard came from a full build: five shards with base_shards 0 record 5.
  record.base_shards = base_shards == 0 ? record.shards.size() : base_shards;
  record.skipped = text_search_skips(std::move(skipped));
  return record;
}

std::optional<std::string> shards_commit(const fs::path& dir, const std::string& slug) {
  // With no shards the loop never runs and the result stays nullopt.
  std::optional<std::string> commit;
  const std::vector<fs::path> found = shards_in(dir, slug);
  for (const fs::path& path : found) {
    auto repo = slug_repository(path, slug);
    std::optional<std::string> held = repo ? indexed_commit(*repo) : std::nullopt;
    if (!held || (commit && *held != *commit)) return std::nullopt;
    commit = held;
  }
  return commit;
}

fs::path shard_record_path(const std::string& slug, const config::Root& root) {
  return config::zoekt_dir(root) / ("." + detail::shard_prefix(slug) + ".shards.json");
}

void write_shard_record(const fs::path& path, const ShardRecord& record) {
  replace_file(path, json::dump(record_json(record)) + "\n");
}

std::optional<ShardRecord> read_shard_record(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    const Json doc = json::parse(text);
    ShardRecord record;
    record.build = doc.at("build");
    record.index_options = doc.at("index_options").get<std::string>();
    for (const Json& shard : doc.at("shards")) {
      record.shards.push_back(
          {shard.at("name").get<std::string>(), shard.at("size").get<std::uintmax_t>()});
    }
    const Json& indexed = doc.at("indexed_files");
    if (!indexed.is_null()) record.indexed_files = indexed.get<long long>();
    // skipped may be absent as well as null, and both leave it nullopt; a missing indexed_files
    // instead throws and rejects the whole record.
    if (const Json skipped = doc.value("skipped", Json()); !skipped.is_null()) {
      record.skipped = text_search_skips_from_json(skipped);
    }
    // Records written before delta builds: every shard is the full build's.
    record.base_shards = doc.value("base_shards", record.shards.size());
    // A count of 0, or one beyond the shards listed, cannot describe them, so such a record is
    // treated like a missing one.
    if (record.base_shards == 0 || record.base_shards > record.shards.size()) return std::nullopt;
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<LiveShards> recorded_live_shards(const std::string& slug, const Json& build,
                                               const config::Root& root) {
  auto record = read_shard_record(shard_record_path(slug, root));
  if (!record || record->build != build || record->shards.empty()) return std::nullopt;
  const std::vector<fs::path> live = shards_in(config::zoekt_dir(root), slug);
  // A shard added or removed since the record was written changes the count and forces a rebuild.
  if (live.size() != record->shards.size()) return std::nullopt;
  std::optional<std::string> commit;
  for (size_t i = 0; i < live.size(); ++i) {
    std::error_code ec;
    const RecordedShard& recorded = record->shards[i];
    // Name and size must both match the record at the same position; a failed size read sets ec
    // and rejects as well.
    if (live[i].filename() != recorded.name || fs::file_size(live[i], ec) != recorded.size || ec) {
      return std::nullopt;
    }
    auto repo = slug_repository(live[i], slug);
    if (!repo || repo->index_options != record->index_options) return std::nullopt;
    std::optional<std::string> held = indexed_commit(*repo);
    if (!held || (commit && *held != *commit)) return std::nullopt;
    commit = held;
  }
  // The record has at least one shard and each loop pass sets commit, so commit always holds a
  // value here.
  return LiveShards{std::move(*record), std::move(*commit)};
}

std::optional<ShardRecord> reusable_live_shards(const std::string& slug, const std::string& commit,
                                                const Json& build, const config::Root& root) {
  auto live = recorded_live_shards(slug, build, root);
  // Shards that are valid but hold another commit give nullopt here, while recorded_live_shards
  // still returns them.
  if (!live || live->commit != commit) return std::nullopt;
  return std::move(live->record);
}

}  // namespace dravik::foreman
