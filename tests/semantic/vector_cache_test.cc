#include "dravik/semantic/runtime/vector_cache.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scratch.h"

namespace dravik::semantic {
namespace {

const TableIdentity MODEL{"m", "r1", "q: ", "d: ", 2, "fp32"};

TableIdentity at_int8(TableIdentity identity) {
  identity.precision = "int8";
  return identity;
}

TEST(VectorCacheTest, HandsOutOnlyWhatTheSameEncoderStoredAcrossReopens) {
  testkit::ScratchDir dir;
  const auto file = dir / "shop.vectors.db";
  {
    VectorCache cache(file, encoder_key(MODEL));
    cache.put({"a", "b"}, {{1.0f, 2.0f}, {3.0f, 4.5f}});
  }
  VectorCache again(file, encoder_key(MODEL));
  auto found = again.find({"a", "b", "c"}, 2);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(found["b"], (std::vector<float>{3.0f, 4.5f}));

  // Another precision, revision, document prefix or content format made
  // other vectors; the query prefix does not change a document vector.
  TableIdentity revision = MODEL, prefix = MODEL, format = MODEL, query = MODEL;
  revision.model_revision = "r2";
  prefix.doc_prefix = "passage: ";
  format.content_format = 3;
  query.query_prefix = "query: ";
  for (const std::string& key : {encoder_key(at_int8(MODEL)), encoder_key(revision),
                                 encoder_key(prefix), encoder_key(format)}) {
    EXPECT_TRUE(VectorCache(file, key).find({"a", "b"}, 2).empty()) << key;
  }
  EXPECT_EQ(VectorCache(file, encoder_key(query)).find({"a"}, 2).size(), 1u);
}

TEST(VectorCacheTest, RetainsRecentlyUsedVectorsWithinTheBoundOldestFirstOut) {
  testkit::ScratchDir dir;
  const auto file = dir / "shop.vectors.db";
  const std::vector<float> v(4, 0.5f);  // 16 bytes
  VectorCache(file, encoder_key(at_int8(MODEL))).put({"other-model"}, {v});
  VectorCache cache(file, encoder_key(MODEL));
  cache.put({"a", "b", "c"}, {v, v, v});
  cache.retain({"a"}, 1000);  // the table of branch one
  cache.put({"d"}, {v});
  cache.retain({"d"}, 1000);  // branch two: nothing is over the bound
  EXPECT_EQ(cache.size(), 5u);
  EXPECT_EQ(cache.find({"a", "b", "c", "d"}, 4).size(), 4u);
  // Three vectors fit: those of the newest table, then the most recently
  // used ones; another encoder's and the never-installed ones go first.
  cache.retain({"d"}, 48);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.find({"a", "d"}, 4).size(), 2u);
  // The newest table stays whatever the bound.
  cache.retain({"a"}, 0);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(retained_bytes(1), MIN_RETAINED_BYTES);
  EXPECT_EQ(retained_bytes(MIN_RETAINED_BYTES), 2 * MIN_RETAINED_BYTES);
}

// The cache is a cache: whatever is damaged in it is dropped, said, and
// computed again, never handed out and never a lasting failure.
TEST(VectorCacheTest, DamagedFilesAndVectorsAreDroppedNamingTheFile) {
  testkit::ScratchDir dir;
  const auto file = dir / "shop.vectors.db";
  std::vector<std::string> many;
  std::vector<std::vector<float>> vectors;
  for (int i = 0; i < 2000; ++i) {
    many.push_back("h" + std::to_string(i));
    vectors.emplace_back(64, 0.25f);
  }
  {
    VectorCache cache(file, encoder_key(MODEL));
    cache.put(many, vectors);
    // A wrong length and a NaN, as a damaged write could leave them.
    cache.put({"short", "nan"}, {{1.0f, 2.0f, 3.0f}, std::vector<float>(64, std::nanf(""))});
    const auto found = cache.find({"h1", "short", "nan"}, 64);
    EXPECT_EQ(found.size(), 1u);
    ASSERT_EQ(cache.repairs().size(), 1u);
    EXPECT_NE(cache.repairs()[0].find(file.string()), std::string::npos) << cache.repairs()[0];
    EXPECT_TRUE(cache.find({"short", "nan"}, 64).empty());
    EXPECT_EQ(cache.repairs().size(), 1u) << "the damaged vectors were deleted";
    sqlite::Database(sqlite::Database::open(file)).exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Truncated to half: the file is started afresh, and works.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  VectorCache cache(file, encoder_key(MODEL));
  EXPECT_TRUE(cache.find(many, 64).empty());
  cache.put({"fresh"}, {std::vector<float>(64, 1.0f)});
  EXPECT_EQ(cache.find({"fresh"}, 64).size(), 1u);
  ASSERT_FALSE(cache.repairs().empty());
  EXPECT_NE(cache.repairs()[0].find(file.string() + " was damaged"), std::string::npos)
      << cache.repairs()[0];
}

}  // namespace
}  // namespace dravik::semantic
