/*
 * Tests read_pointer and read_metadata on a store laid out as
 * <root>/scip/<project>/<repo>/<branch>. The pointer is the outer-trimmed content of "current",
 * and a missing or blank file throws IndexNotFoundError. Contents or coordinates that could leave
 * the directory, or that hold NUL or invalid UTF-8, throw ValueError. The metadata file is the
 * pointer name with its last ".db" replaced by ".metadata.json". Unknown members are ignored,
 * absent project, repo or branch fall back to the coordinates, and any malformed or missing file
 * gives nullopt rather than an error.
 */
#include "dravik/keeper/snapshot_pointer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "dravik/keeper/index_metadata.h"
#include "expect_error.h"
#include "scratch.h"

namespace dravik::keeper {
namespace {

namespace fs = std::filesystem;

class SnapshotFilesTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& content) {
    fs::create_directories(dir_);
    // Binary mode writes \r\n and embedded NUL bytes to disk unchanged.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string pointer() { return read_pointer(root_.string(), "p", "r", "b"); }
  std::optional<IndexMetadata> metadata(const std::string& pointer_content) {
    return read_metadata(root_.string(), "p", "r", "b", pointer_content);
  }

  testkit::ScratchDir scratch_;
  const fs::path root_ = scratch_.path();
  // This directory must match the one read_pointer and read_metadata derive from root_ and the
  // coordinates "p", "r", "b".
  const fs::path dir_ = root_ / "scip" / "p" / "r" / "b";
};

TEST_F(SnapshotFilesTest, PointerContentIsTheStrippedName) {
  const std::pair<std::string, std::string> cases[] = {
      {"index-abc-1.db\n", "index-abc-1.db"},
      {"  index-abc-1.db \r\n", "index-abc-1.db"},
      {"index-a b-1.db", "index-a b-1.db"},  // inner blanks stay
  };
  // Only leading and trailing whitespace goes; blanks inside the name stay.
  for (const auto& [content, expected] : cases) {
    write("current", content);
    EXPECT_EQ(pointer(), expected);
  }
}

TEST_F(SnapshotFilesTest, MissingOrEmptyPointerMeansNothingPublished) {
  // The messages differ: one for an absent "current", one for a present file that is empty or only
  // whitespace.
  EXPECT_EQ(testkit::error_message<IndexNotFoundError>([&] { pointer(); }),
            "no published index for p/r@b");
  for (std::string blank : {"", " \n\t\n"}) {
    write("current", blank);
    EXPECT_EQ(testkit::error_message<IndexNotFoundError>([&] { pointer(); }),
              "empty pointer file for p/r@b");
  }
}

TEST_F(SnapshotFilesTest, PointerMustNameASnapshotFileInItsDirectory) {
  const std::string contents[] = {
      "../../other/index-x.db",        "/etc/passwd", "index-x.db/..", "..", "notes.txt",
      std::string("index-x\0.db", 11), "\xff\xfe"};
  for (const auto& content : contents) {
    write("current", content);
    EXPECT_THROW(pointer(), ValueError) << content;
  }
  write("current", "index-x.db");
  // Each coordinate must be a single usable directory name: empty, ".", "..", one holding "/" or
  // NUL, and "/" alone are refused.
  const std::array<std::string, 3> bad_coordinates[] = {{"", "r", "b"},
                                                        {"p", ".", "b"},
                                                        {"p", "..", "b"},
                                                        {"p", "r/x", "b"},
                                                        {"p", "r", std::string("b\0", 2)},
                                                        {"/", "r", "b"}};
  for (const auto& [project, repo, branch] : bad_coordinates) {
    EXPECT_THROW(read_pointer(root_.string(), project, repo, branch), ValueError) << repo;
    // read_metadata checks the coordinates too, even though the pointer content here is valid.
    EXPECT_THROW(read_metadata(root_.string(), project, repo, branch, "index-x.db"), ValueError);
  }
}

TEST_F(SnapshotFilesTest, MetadataFileIsNamedAfterTheDatabase) {
  write("index-abc-01.metadata.json", R"({"commit_sha": "abc"})");
  write("index-abc-01.db.metadata.json", R"({"commit_sha": "double"})");
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"index-abc-01.db", "abc"},
      {"index-abc-01", "abc"},
      {"index-abc-01.db.db", "double"},  // only the last ".db" goes
      {"index-zzz.db", std::nullopt},    // no metadata file
      {"../b/index-abc-01.db", std::nullopt},
  };
  for (const auto& [pointer_content, commit] : cases) {
    auto meta = metadata(pointer_content);
    EXPECT_EQ(meta.has_value(), commit.has_value()) << pointer_content;
    if (meta && commit) {
      EXPECT_EQ(meta->commit_sha, commit) << pointer_content;
    }
  }
}

TEST_F(SnapshotFilesTest, MetadataShape) {
  write("index-x.metadata.json",
        R"({"project": null, "commit_sha": "c", "published_at": "2026-01-01T00:00:00+00:00",
            "generation": "g1", "source_hash": "h", "extra": 1, "repo": "rr"})");
  EXPECT_EQ(metadata("index-x.db"),
            (IndexMetadata{std::nullopt, "rr", "b", "c", "2026-01-01T00:00:00+00:00", "g1", "h"}));

  write("index-x.metadata.json", "{}");
  EXPECT_EQ(metadata("index-x.db"),
            (IndexMetadata{"p", "r", "b", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

  write("index-x.metadata.json", R"({"generation": 7})");
  // A numeric generation is kept as its decimal text.
  EXPECT_EQ(metadata("index-x.db")->generation, "7");

  // Non-objects, an unterminated object, a leading byte-order mark, invalid UTF-8 and an empty
  // file all count as no metadata.
  for (std::string content : {"[1, 2]", "\"text\"", "3", "null", "true", R"({"project": "p")",
                              "\xEF\xBB\xBF{}", "{\"repo\": \"\xff\"}", ""}) {
    write("index-x.metadata.json", content);
    EXPECT_EQ(metadata("index-x.db"), std::nullopt) << content;
  }
}

}  // namespace
}  // namespace dravik::keeper
