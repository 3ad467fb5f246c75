#include "dravik/semantic/runtime/vector_cache.h"

#include <gtest/gtest.h>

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
  auto found = again.find({"a", "b", "c"});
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
    EXPECT_TRUE(VectorCache(file, key).find({"a", "b"}).empty()) << key;
  }
  EXPECT_EQ(VectorCache(file, encoder_key(query)).find({"a"}).size(), 1u);
}

TEST(VectorCacheTest, PruningKeepsTheGivenContentsOfThisEncoderOnly) {
  testkit::ScratchDir dir;
  const auto file = dir / "shop.vectors.db";
  VectorCache(file, encoder_key(at_int8(MODEL))).put({"a"}, {{9.0f}});
  VectorCache cache(file, encoder_key(MODEL));
  cache.put({"a", "b", "c"}, {{1.0f}, {2.0f}, {3.0f}});
  ASSERT_EQ(cache.size(), 4u);
  cache.prune({"b", "z"});
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find({"a", "b", "c"}).size(), 1u);
}

}  // namespace
}  // namespace dravik::semantic
