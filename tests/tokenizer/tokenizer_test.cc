// Truncation, input decoding, the padding id and the errors of load(). The ids themselves are
// checked against the reference in reference_ids_test.cc.
#include "dravik/tokenizer/tokenizer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dravik/base/error.h"
#include "scratch.h"
#include "test_models.h"

namespace dravik::tokenizer {
namespace {

using nlohmann::json;

// For each tokenizer, encode(text, n) keeps at most n ids. It cuts content from the end, and the
// first and last ids, the special tokens, stay. SIZE_MAX sets no limit.
TEST(Tokenizer, TruncatesContentAtTheEndAndKeepsSpecialTokens) {
  const std::string text = "int main() { return parse(argv[1]); }";
  for (const Tokenizer& tokenizer : testing::both_tokenizers()) {
    const std::vector<int32_t> full = tokenizer.encode(text, SIZE_MAX);
    // count() gives the untruncated length, special tokens included, because full holds them too.
    ASSERT_EQ(tokenizer.count(text), full.size());
    // With more than six ids, a limit of 5 really drops content, so the cut cases below cannot
    // equal full.
    ASSERT_GT(full.size(), 6u);
    EXPECT_EQ(tokenizer.encode(text, full.size()), full);
    // A limit of 2 leaves room only for the opening and closing ids.
    EXPECT_EQ(tokenizer.encode(text, 2), (std::vector<int32_t>{full.front(), full.back()}));
    // A limit of 5 keeps the first four ids (the opening one and three content ids) and adds the
    // closing id after them. For full = [s, a, b, c, d, e, t] the result is [s, a, b, c, t].
    std::vector<int32_t> cut(full.begin(), full.begin() + 4);
    cut.push_back(full.back());
    EXPECT_EQ(tokenizer.encode(text, 5), cut);
    // A limit of 1 cannot hold both ends, so encode throws instead of returning a partial result.
    EXPECT_THROW(tokenizer.encode(text, 1), ValueError);
  }
}

TEST(Tokenizer, ReadsInvalidUtf8WithReplacementCharacters) {
  for (const Tokenizer& tokenizer : testing::both_tokenizers()) {
    // Each malformed piece reads as one U+FFFD. The lone \xC3 before a space gives one, and \xFF,
    // \xFE and the cut-off \xE2\x82 give three, as the expected string spells out.
    EXPECT_EQ(tokenizer.encode("caf\xC3 x\xFF\xFE\xE2\x82 end", SIZE_MAX),
              tokenizer.encode("caf\uFFFD x\uFFFD\uFFFD\uFFFD end", SIZE_MAX));
  }
}

// A small valid tokenizer.json for the cases below.
json minimal_document() {
  // The vocabulary puts [UNK] at 0 and [PAD] at 1, and "padding" names id 1. The cases below erase
  // or patch keys of this document.
  return json::parse(R"({
    "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
              "max_input_chars_per_word": 100, "vocab": {"[UNK]": 0, "[PAD]": 1, "a": 2, "##b": 3}},
    "normalizer": null, "pre_tokenizer": {"type": "WhitespaceSplit"}, "post_processor": null,
    "added_tokens": [], "padding": {"pad_id": 1}})");
}

TEST(Tokenizer, FindsThePaddingIdInTheFileOrBesideIt) {
  EXPECT_EQ(Tokenizer::load(testing::minilm_tokenizer_json()).pad_id(), 0);
  EXPECT_EQ(Tokenizer::load(testing::tiny_xlmr_tokenizer_json()).pad_id(), 1);
  // With no "padding" in the file, load must find the pad token in a file beside tokenizer.json
  // and look up its id in the vocabulary.
  json unpadded = minimal_document();
  unpadded.erase("padding");
  // A pad_id of -1 marks a case where load must throw: a sidecar that names no pad token, or one
  // that names "<pad>", which is not in the vocabulary. A pad_token may be a plain string or an
  // object with "content".
  const struct {
    const char* sidecar;
    const char* content;
    int32_t pad_id;
  } cases[] = {
      {"tokenizer_config.json", R"({"pad_token": "[PAD]"})", 1},
      {"special_tokens_map.json", R"({"pad_token": {"content": "[UNK]", "lstrip": false}})", 0},
      {"tokenizer_config.json", R"({"unk_token": "[UNK]"})", -1},
      {"tokenizer_config.json", R"({"pad_token": "<pad>"})", -1},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh directory, so one case's sidecar is never found by the next.
    testkit::ScratchDir dir;
    testkit::write_file(dir / "tokenizer.json", unpadded.dump());
    testkit::write_file(dir / c.sidecar, c.content);
    if (c.pad_id < 0) {
      EXPECT_THROW(Tokenizer::load(dir / "tokenizer.json"), ValueError) << c.content;
    } else {
      EXPECT_EQ(Tokenizer::load(dir / "tokenizer.json").pad_id(), c.pad_id) << c.content;
    }
  }
}

TEST(Tokenizer, RefusesMalformedFilesAndUnsupportedComponents) {
  const struct {
    const char* patch;  // merged into minimal_document(); "!" + text replaces the whole file
    const char* message;
  } cases[] = {
      {"!{\"model\": ", "is not valid JSON"},
      {"![]", "document: not a JSON object"},
      {R"({"model": null})", "document: has no \"model\""},
      {R"({"model": {"type": "BPE"}})", "model BPE: not supported"},
      {R"({"model": {"unk_token": "<unk>"}})", "'<unk>' is not in the vocabulary"},
      {R"({"model": {"vocab": {"a": "one"}}})", "the id of 'a' is not a token id"},
      {R"({"model": {"type": "Unigram", "unk_id": 7, "vocab": [["a", -1.0]]}})",
       "\"unk_id\" is not the id of a vocabulary entry"},
      {R"({"model": {"type": "Unigram", "unk_id": 0, "vocab": [["a"]]}})", "not [piece, score]"},
      {R"({"normalizer": {"type": "Lowercase"}})", "normalizer Lowercase: not supported"},
      {R"({"normalizer": {"type": "Sequence", "normalizers": [{"type": "NFKC"}, {"type": "Prepend"}]}})",
       "normalizer Prepend: not supported"},
      {R"({"normalizer": {"type": "BertNormalizer", "clean_text": true}})",
       "normalizer BertNormalizer: has no \"handle_chinese_chars\""},
      {R"({"normalizer": {"type": "Precompiled", "precompiled_charsmap": "!!!!"}})",
       "is not base64"},
      {R"({"normalizer": {"type": "Precompiled", "precompiled_charsmap": "EAAAAA=="}})",
       "trie size beyond its end"},
      {R"({"normalizer": {"type": "Replace", "pattern": {"Regex": "(?<=a)b"}, "content": ""}})",
       "unsupported regular expression"},
      {R"({"pre_tokenizer": {"type": "ByteLevel"}})", "pre_tokenizer ByteLevel: not supported"},
      {R"({"pre_tokenizer": {"type": "Metaspace", "replacement": "_", "prepend_scheme": "first"}})",
       "\"prepend_scheme\" 'first' is not supported"},
      {R"({"post_processor": {"type": "ByteLevel"}})", "post_processor ByteLevel: not supported"},
      {R"({"post_processor": {"type": "TemplateProcessing", "special_tokens": {},
                              "single": [{"Sequence": {"id": "B"}}]}})",
       "the sequence A exactly once"},
      {R"({"post_processor": {"type": "BertProcessing", "sep": ["[SEP]"], "cls": ["[CLS]", 1]}})",
       "\"sep\" is not [token, id]"},
      {R"({"added_tokens": [{"id": 5, "content": "<x>"}]})",
       "added_tokens: has no \"single_word\""},
      {R"({"padding": null})", "names no padding token"},
  };
  for (const auto& c : cases) {
    testkit::ScratchDir dir;
    std::string file;
    // A leading '!' marks raw file text, so c.patch + 1 is written without it.
    if (c.patch[0] == '!') {
      file = c.patch + 1;
    } else {
      json document = minimal_document();
      // merge_patch merges nested objects key by key and removes keys set to null. So {"model":
      // {"type": "BPE"}} changes only the type, and {"padding": null} drops padding altogether.
      document.merge_patch(json::parse(c.patch));
      file = document.dump();
    }
    testkit::write_file(dir / "tokenizer.json", file);
    // Any error other than ValueError escapes the try and fails the test. A ValueError must
    // contain the expected fragment.
    try {
      Tokenizer::load(dir / "tokenizer.json");
      ADD_FAILURE() << "loaded " << c.patch;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A file that cannot be opened raises OsError, not the ValueError of a malformed file.
  EXPECT_THROW(Tokenizer::load("/nonexistent/tokenizer.json"), OsError);
}

}  // namespace
}  // namespace dravik::tokenizer
