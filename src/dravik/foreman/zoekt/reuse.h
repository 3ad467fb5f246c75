// Keeping a repository's live zoekt shards when a run would rebuild them
// unchanged.
//
// A run that installs fresh shards records them in the shard directory, in
// a file zoekt does not read (shard_record_path): the inputs of the build
// other than the commit (the zoekt-git-index and ctags programs it ran,
// identified by path and by what stat() says of the file, and the arguments
// dravik passes), every shard's file name and size, how many of them the
// last full build wrote (delta builds stack the others on top), zoekt's hash
// of its build options, the number of files zoekt said it indexed and the
// files it holds without their text (zoekt/text_search_skips.h). The
// record stands for the live shards only while it still describes them
// exactly and zoekt's own metadata (a shard's ".meta" companion included)
// in every shard names the slug and one commit on the indexed branch;
// anything else (a missing, extra, resized or unreadable shard, another
// zoekt or ctags, other arguments, no record) rebuilds them whole. A run
// keeps them as they are when that commit is its own, and may build a
// delta on top of them otherwise.
//
// The record is removed before installed shards change and written after
// they are all in place, so an install cut short leaves no record and the
// next run rebuilds; removing the slug's shards (forget) removes it first.
// REQUIRES for every call that touches the slug's files: the caller holds
// the slug's build lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/config/config.h"
#include "dravik/foreman/zoekt/text_search_skips.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

// The branch zoekt-git-index indexes as dravik runs it (its default).
inline constexpr std::string_view ZOEKT_INDEXED_BRANCH = "HEAD";
// The record's name inside a staging directory.
inline constexpr std::string_view SHARD_RECORD_NAME = "shards.json";

struct RecordedShard {
  std::string name;
  std::uintmax_t size = 0;

  bool operator==(const RecordedShard&) const = default;
};

struct ShardRecord {
  Json build;                         // zoekt_build_inputs() of the build
  std::string index_options;          // zoekt's options hash, the same in every shard
  std::vector<RecordedShard> shards;  // by name
  // The first `base_shards` shards (by name) came from the last full build,
  // the rest from delta builds since.
  std::size_t base_shards = 0;
  // zoekt's "attempting to index N total files" of the last full build;
  // nullopt once a delta build was stacked on it (a delta names only the
  // files it changed).
  std::optional<long long> indexed_files;
  // The files the shards hold without their text; nullopt in a record
  // written before records kept them.
  std::optional<TextSearchSkips> skipped;
};

// A record that still describes the live shards, and the commit they hold.
struct LiveShards {
  ShardRecord record;
  std::string commit;
};

// The inputs of a zoekt build other than the commit, as the process
// environment gives them now: which zoekt-git-index and which ctags program
// (CTAGS_COMMAND, else universal-ctags; zoekt indexes symbols only when it
// finds one) would run, each with its path and its file's device, inode,
// size, modification and change time (any rewrite or replacement of the
// file changes one of them), and the arguments. Reads neither program.
Json zoekt_build_inputs();

// Describes the slug's shards in `dir` as a build of `build` just wrote
// them (`base_shards` of them by its last full build, 0 for all), with the
// documents they hold without their text but for those a later delta
// replaced; nullopt when one cannot be read or they disagree on the options.
std::optional<ShardRecord> describe_shards(const fs::path& dir, const std::string& slug,
                                           const Json& build,
                                           std::optional<long long> indexed_files,
                                           std::size_t base_shards = 0);

// The commit every shard of the slug in `dir` holds on the indexed branch;
// nullopt when a shard cannot be read or they do not agree on one.
std::optional<std::string> shards_commit(const fs::path& dir, const std::string& slug);

// The record file of the slug's live shards: "." + the shard prefix +
// ".shards.json" in the shard directory.
fs::path shard_record_path(const std::string& slug, const config::Root& root);
// Writes `record` to `path` through a temporary file and a rename.
void write_shard_record(const fs::path& path, const ShardRecord& record);
// The record at `path`; nullopt when it is missing or unreadable.
std::optional<ShardRecord> read_shard_record(const fs::path& path);

// The slug's live shards when their record, made by a build of `build`,
// still describes them exactly; nullopt when they must be rebuilt whole.
std::optional<LiveShards> recorded_live_shards(const std::string& slug, const Json& build,
                                               const config::Root& root);

// The record of the slug's live shards when they can stand for a build of
// `build` at `commit` as they are; nullopt when they must be rebuilt.
std::optional<ShardRecord> reusable_live_shards(const std::string& slug, const std::string& commit,
                                                const Json& build, const config::Root& root);

}  // namespace dravik::foreman
