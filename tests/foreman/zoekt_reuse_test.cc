// Keeping live zoekt shards, on shards the real zoekt-git-index writes: a
// repository split into several shards, recorded as an install records
// them, and every way the live set can stop matching the record or the run.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "dravik/foreman/steps.h"
#include "dravik/foreman/zoekt/input.h"
#include "dravik/foreman/zoekt/reuse.h"
#include "dravik/foreman/zoekt/shard_metadata.h"
#include "dravik/foreman/zoekt/shards.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

using testkit::ScratchDir;

class ZoektReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 6; ++i) {
      files.emplace_back("src/file" + std::to_string(i) + ".c",
                         std::string(3000, static_cast<char>('a' + i)) + "\n");
    }
    testkit::make_git_repo(dir_ / "checkout", files);
    commit_ = testkit::git(dir_ / "checkout", {"rev-parse", "HEAD"});
    commit_.pop_back();
    fs::create_directories(shards_);
    fs::create_directories(dir_ / "links");
    // A small shard limit splits the six files over several shards.
    Command cmd = zoekt_index_cmd(
        shards_, zoekt_input(dir_ / "links", dir_ / "checkout", slug_, commit_).path);
    cmd.insert(cmd.begin() + 1, {"-shard_limit", "4000"});
    auto done = run_step(cmd, dir_ / "checkout", "zoekt-git-index");
    auto record =
        describe_shards(shards_, slug_, build_, parse_indexed_file_count(done.stderr_text));
    ASSERT_TRUE(record.has_value());
    ASSERT_GE(record->shards.size(), 3u);
    write_shard_record(shard_record_path(slug_, root_), *record);
  }

  bool reusable() { return reusable_live_shards(slug_, commit_, build_, root_).has_value(); }
  fs::path shard(size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "_v16.%05zu.zoekt", number);
    return shards_ / (slug_ + name);
  }

  ScratchDir dir_;
  const config::Root root_ = dir_.path();
  const fs::path shards_ = config::zoekt_dir(root_);
  const std::string slug_ = "kept";
  Json build_ = zoekt_build_inputs();
  std::string commit_;
};

TEST_F(ZoektReuseTest, ShardMetadataNamesTheRepositoryAndCommit) {
  auto metadata = read_zoekt_shard_metadata(shard(0));
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(metadata->format_version, 16);
  ASSERT_EQ(metadata->repositories.size(), 1u);
  const ZoektShardRepository& repo = metadata->repositories[0];
  EXPECT_EQ(repo.name, slug_);
  EXPECT_EQ(repo.branches, (std::vector<ZoektBranch>{{"HEAD", commit_}}));
  EXPECT_EQ(repo.index_options.size(), 40u);
  EXPECT_FALSE(repo.tombstone);

  auto record = read_shard_record(shard_record_path(slug_, root_));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->indexed_files, 6);
  EXPECT_EQ(record->index_options, repo.index_options);
  EXPECT_EQ(record->build, build_);

  // Not a shard: too short, cut off, or not zoekt's at all.
  testkit::write_file(dir_ / "tiny", "1234");
  std::string bytes = testkit::read_file(shard(0));
  testkit::write_file(dir_ / "cut", bytes.substr(0, bytes.size() - 3));
  testkit::write_file(dir_ / "text", std::string(4096, 'x'));
  for (const char* name : {"tiny", "cut", "text", "missing"}) {
    EXPECT_FALSE(read_zoekt_shard_metadata(dir_ / name).has_value()) << name;
  }
}

TEST_F(ZoektReuseTest, LiveShardsAreKeptOnlyWhenRecordAndMetadataStillMatch) {
  EXPECT_TRUE(reusable());
  const std::string last = read_shard_record(shard_record_path(slug_, root_))->shards.back().name;
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"another commit", [&] { commit_ = std::string(40, '0'); }},
      {"another zoekt-git-index", [&] { build_["zoekt-git-index"]["stat"] = "0"; }},
      {"ctags switched off", [&] { build_["ctags"]["path"] = nullptr; }},
      {"other arguments", [&] { build_["arguments"].push_back("-large_file=*"); }},
      {"no record", [&] { fs::remove(shard_record_path(slug_, root_)); }},
      {"the first shard removed", [&] { fs::remove(shard(0)); }},
      {"the last shard removed", [&] { fs::remove(shards_ / last); }},
      {"an extra shard", [&] { fs::copy_file(shard(0), shard(9)); }},
      {"a shard cut short", [&] { fs::resize_file(shard(1), fs::file_size(shard(1)) - 1); }},
      {"a shard replaced by one of equal size",
       [&] { testkit::write_file(shard(1), std::string(fs::file_size(shard(1)), 'z')); }},
      {"a shard tombstoned",
       [&] {
         testkit::write_file(fs::path(shard(1).string() + ".meta"),
                             R"({"Name": "kept", "Tombstone": true})");
       }},
  };
  const std::string saved_commit = commit_;
  const Json saved_build = build_;
  const fs::path stash = dir_ / "stash";
  fs::copy(shards_, stash);
  fs::copy_file(shard_record_path(slug_, root_), dir_ / "record");
  for (const auto& [label, change] : cases) {
    change();
    EXPECT_FALSE(reusable()) << label;
    commit_ = saved_commit;
    build_ = saved_build;
    fs::remove_all(shards_);
    fs::copy(stash, shards_);
    fs::copy_file(dir_ / "record", shard_record_path(slug_, root_),
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(reusable()) << "after " << label;
  }
}

TEST_F(ZoektReuseTest, BuildInputsFollowTheProgramsOnPath) {
  EXPECT_EQ(zoekt_build_inputs(), build_);
  EXPECT_TRUE(build_["zoekt-git-index"]["stat"].is_array()) << build_.dump();
  {
    testkit::ScopedEnv no_ctags("CTAGS_COMMAND", "no-such-ctags-program");
    const Json without = zoekt_build_inputs();
    EXPECT_TRUE(without["ctags"]["path"].is_null());
    EXPECT_NE(without, build_);
  }
  // Another copy of zoekt-git-index first on PATH is another build.
  const auto real = build_["zoekt-git-index"]["path"].get<std::string>();
  const fs::path copy = dir_ / "bin/zoekt-git-index";
  fs::create_directories(copy.parent_path());
  fs::copy_file(real, copy);
  // An old modification time, so that the rewrite below sets a later one
  // however coarse the clock.
  fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
  const char* path = std::getenv("PATH");
  testkit::ScopedEnv first("PATH", (dir_ / "bin").string() + ":" + (path ? path : ""));
  const Json copied = zoekt_build_inputs();
  EXPECT_EQ(copied["zoekt-git-index"]["path"], copy.string());
  EXPECT_NE(copied, build_);
  EXPECT_EQ(zoekt_build_inputs(), copied);

  // The same file rewritten in place, to the same size, is another build.
  {
    std::fstream rewrite(copy, std::ios::binary | std::ios::in | std::ios::out);
    rewrite.seekp(100);
    rewrite.put('x');
  }
  ASSERT_EQ(fs::file_size(copy), fs::file_size(real));
  EXPECT_NE(zoekt_build_inputs(), copied);
}

// The zoekt stage of a run: the first builds and stages, an install records
// the set, and an unchanged second run keeps it, repeating the recorded
// coverage warning rather than inventing or losing one.
TEST_F(ZoektReuseTest, AKeptSetRepeatsItsBuildsCoverageWarning) {
  for (const auto& entry : fs::directory_iterator(shards_)) fs::remove(entry.path());
  fs::remove(shard_record_path(slug_, root_));
  fs::create_directories(dir_ / "scratch1");
  ZoektStage first =
      build_zoekt_shards(dir_ / "checkout", slug_, commit_, root_, dir_ / "scratch1");
  EXPECT_TRUE(first.rebuilt);
  EXPECT_EQ(first.tracked, 6u);
  install_staged_shards(slug_, root_);
  ASSERT_TRUE(reusable());

  fs::create_directories(dir_ / "scratch2");
  ::testing::internal::CaptureStderr();
  ZoektStage second =
      build_zoekt_shards(dir_ / "checkout", slug_, commit_, root_, dir_ / "scratch2");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(second.rebuilt);
  EXPECT_FALSE(fs::exists(dir_ / "scratch2/zoekt"));

  // As if zoekt had indexed one file fewer than git tracks.
  auto record = read_shard_record(shard_record_path(slug_, root_));
  record->indexed_files = 5;
  write_shard_record(shard_record_path(slug_, root_), *record);
  fs::create_directories(dir_ / "scratch3");
  ::testing::internal::CaptureStderr();
  ZoektStage third =
      build_zoekt_shards(dir_ / "checkout", slug_, commit_, root_, dir_ / "scratch3");
  EXPECT_FALSE(third.rebuilt);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "warning: kept indexed 5 of 6 git-tracked files"),
            std::string::npos);

  // A record of an earlier release, which did not list the files the shards
  // hold without their text, learns them and keeps the rest.
  record = read_shard_record(shard_record_path(slug_, root_));
  record->skipped.reset();
  write_shard_record(shard_record_path(slug_, root_), *record);
  fs::create_directories(dir_ / "scratch4");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(
      build_zoekt_shards(dir_ / "checkout", slug_, commit_, root_, dir_ / "scratch4").rebuilt);
  ::testing::internal::GetCapturedStderr();
  const auto relearned = read_shard_record(shard_record_path(slug_, root_));
  ASSERT_TRUE(relearned && relearned->skipped);
  EXPECT_EQ(relearned->indexed_files, 5);
  EXPECT_EQ(relearned->shards, record->shards);
}

}  // namespace
}  // namespace dravik::foreman
