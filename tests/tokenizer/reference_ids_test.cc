// Token ids against the reference fast tokenizer's, for the texts in
// reference_ids.json (made by tools/reference/make_tokenizer_fixture.py): the
// two model families as packaged, and variants that use the other supported
// components and options.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dravik/base/text.h"
#include "dravik/tokenizer/tokenizer.h"
#include "scratch.h"
#include "test_models.h"

namespace dravik::tokenizer {
namespace {

using nlohmann::json;

const json& reference() {
  static const json fixture = json::parse(testkit::read_file(
      std::filesystem::path(DRAVIK_SOURCE_DIR) / "tests/tokenizer/reference_ids.json"));
  return fixture;
}

// Every record's ids, untruncated and (when longer) truncated at the cap.
void expect_reference_ids(const Tokenizer& tokenizer, const json& records) {
  const size_t cap = reference()["cap"];
  ASSERT_GT(records.size(), 30u);
  for (const auto& record : records) {
    const std::string text = record["text"];
    const auto ids = record["ids"].get<std::vector<int32_t>>();
    EXPECT_EQ(tokenizer.encode(text, SIZE_MAX), ids) << text::quoted(text);
    EXPECT_EQ(tokenizer.count(text), ids.size()) << text::quoted(text);
    if (record.contains("truncated")) {
      EXPECT_EQ(tokenizer.encode(text, cap), record["truncated"].get<std::vector<int32_t>>())
          << text::quoted(text);
    }
  }
}

TEST(ReferenceIds, MiniLm) {
  expect_reference_ids(Tokenizer::load(testing::minilm_tokenizer_json()), reference()["minilm"]);
}

TEST(ReferenceIds, TinyXlmR) {
  expect_reference_ids(Tokenizer::load(testing::tiny_xlmr_tokenizer_json()),
                       reference()["tiny-xlmr"]);
}

TEST(ReferenceIds, Variants) {
  for (const auto& [name, variant] : reference()["variants"].items()) {
    SCOPED_TRACE(name);
    json document;
    if (variant.contains("document")) {
      document = variant["document"];
    } else {
      // WordPiece files hold no floating-point numbers, so this round trip is exact.
      document = json::parse(testkit::read_file(testing::minilm_tokenizer_json()));
      for (const auto& [key, value] : variant["replace"].items()) {
        if (key == "model") {
          document["model"].update(value);
        } else {
          document[key] = value;
        }
      }
    }
    testkit::ScratchDir dir;
    testkit::write_file(dir / "tokenizer.json", document.dump());
    expect_reference_ids(Tokenizer::load(dir / "tokenizer.json"), variant["records"]);
  }
}

}  // namespace
}  // namespace dravik::tokenizer
