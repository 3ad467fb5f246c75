// The ids of both model families against the reference fast tokenizer's, for
// the texts in reference_ids.json (made by tools/reference/make_tokenizer_fixture.py).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dravik/base/text.h"
#include "dravik/tokenizer/tokenizer.h"
#include "scratch.h"
#include "test_models.h"

namespace dravik::tokenizer {
namespace {

const nlohmann::json& reference() {
  static const nlohmann::json fixture = nlohmann::json::parse(
      testkit::read_file(std::filesystem::path(DRAVIK_SOURCE_DIR) / "tests/tokenizer/reference_ids.json"));
  return fixture;
}

class ReferenceIds : public ::testing::TestWithParam<const char*> {
 protected:
  Tokenizer load() const {
    return Tokenizer::load(std::string(GetParam()) == "minilm" ? testing::minilm_tokenizer_json()
                                                               : testing::tiny_xlmr_tokenizer_json());
  }
};

TEST_P(ReferenceIds, EqualTheReferenceUntruncatedAndAtTheCap) {
  const Tokenizer tokenizer = load();
  const size_t cap = reference()["cap"];
  const auto& records = reference()[GetParam()];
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

INSTANTIATE_TEST_SUITE_P(Models, ReferenceIds, ::testing::Values("minilm", "tiny-xlmr"),
                         [](const auto& info) { return std::string(info.param) == "minilm" ? "MiniLM" : "TinyXlmR"; });

}  // namespace
}  // namespace dravik::tokenizer
