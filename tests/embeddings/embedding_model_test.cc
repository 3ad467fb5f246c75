/*
 * Checks how EmbeddingModel settles its configuration, then runs it against small test models in a
 * local hub cache. The configuration covers model name, revision pin, query and document prefixes,
 * batch size and precision, each taken from constructor options and environment variables, plus a
 * shared default handle. CleanEnvironment unsets every variable the handle reads, so each test
 * starts from the built-in defaults. EmbeddingModelRun also points HF_HUB_CACHE at the test model
 * hub. Tests that run a model compare its vectors with stored reference vectors by cosine
 * similarity rather than exact equality.
 */
#include "dravik/embeddings/embedding_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/base/error.h"
#include "dravik/embeddings/int8_product.h"
#include "reference.h"
#include "scoped_env.h"
#include "scratch.h"
#include "test_model.h"

namespace dravik::embeddings {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testkit::ScopedEnv;
using testkit::ScratchDir;

// Every variable the handle reads, cleared for the test's scope.
class CleanEnvironment : public ::testing::Test {
 protected:
  ScopedEnv model_{"DRAVIK_EMBEDDING_MODEL", nullptr};
  ScopedEnv batch_{"DRAVIK_EMBEDDING_BATCH_SIZE", nullptr};
  ScopedEnv query_{"DRAVIK_EMBEDDING_QUERY_PREFIX", nullptr};
  ScopedEnv doc_{"DRAVIK_EMBEDDING_DOC_PREFIX", nullptr};
  ScopedEnv trust_{"DRAVIK_EMBEDDING_TRUST_REMOTE_CODE", nullptr};
  ScopedEnv precision_{"DRAVIK_EMBEDDING_PRECISION", nullptr};
  // Offline is set to "1" rather than cleared, so the Hugging Face hub library never reaches the
  // network and a missing model fails at once.
  ScopedEnv offline_{"HF_HUB_OFFLINE", "1"};
};

using EmbeddingModelConfig = CleanEnvironment;

// identity is the pair (model name, revision). A revision of "unpinned" is expected for every name
// except the exact default, so "baai/bge-m3" differs from "BAAI/bge-m3" by case alone and still
// loses the pin. Prefix lookup ignores case, as the E5 row shows.
TEST_F(EmbeddingModelConfig, ChoosesModelRevisionAndPrefixes) {
  struct Case {
    const char* what;
    EmbeddingModelOptions options;
    std::vector<std::pair<const char*, const char*>> env;
    std::pair<std::string, std::string> identity;
    std::pair<std::string, std::string> prefixes;
    bool warns;
  };
  // The pin is expected whether the default name comes from no setting at all or from
  // DRAVIK_EMBEDDING_MODEL; only an explicit revision argument replaces it.
  const std::string pin = DEFAULT_REVISION;
  const Case cases[] = {
      {"defaults", {}, {}, {"BAAI/bge-m3", pin}, {"", ""}, false},
      {"e5 in any case",
       {.model_name = "intfloat/multilingual-E5-large"},
       {},
       {"intfloat/multilingual-E5-large", "unpinned"},
       {"query: ", "passage: "},
       false},
      {"the longest key wins",
       {.model_name = "nomic-embed-e5"},
       {},
       {"nomic-embed-e5", "unpinned"},
       {"search_query: ", "search_document: "},
       false},
      {"the pin needs the exact name",
       {.model_name = "baai/bge-m3"},
       {},
       {"baai/bge-m3", "unpinned"},
       {"", ""},
       false},
      {"unlisted", {.model_name = "org/other"}, {}, {"org/other", "unpinned"}, {"", ""}, true},
      {"an empty prefix variable is configured",
       {.model_name = "org/other"},
       {{"DRAVIK_EMBEDDING_QUERY_PREFIX", ""}},
       {"org/other", "unpinned"},
       {"", ""},
       false},
      {"an empty argument beats the variable",
       {.model_name = "e5-small", .query_prefix = ""},
       {{"DRAVIK_EMBEDDING_QUERY_PREFIX", "q: "}},
       {"e5-small", "unpinned"},
       {"", "passage: "},
       false},
      {"an empty model variable",
       {},
       {{"DRAVIK_EMBEDDING_MODEL", ""}},
       {"", "unpinned"},
       {"", ""},
       true},
      {"the environment's default model is pinned too",
       {},
       {{"DRAVIK_EMBEDDING_MODEL", "BAAI/bge-m3"}},
       {"BAAI/bge-m3", pin},
       {"", ""},
       false},
      {"a revision argument replaces the pin",
       {.revision = "abc"},
       {},
       {"BAAI/bge-m3", "abc"},
       {"", ""},
       false},
      {"an empty model argument falls back",
       {.model_name = ""},
       {{"DRAVIK_EMBEDDING_MODEL", "org/e5"}},
       {"org/e5", "unpinned"},
       {"query: ", "passage: "},
       false},
  };
  // Each case's variables live in env, which is cleared when the iteration ends, so one case's
  // settings never leak into the next. They are set before the model is built because the
  // constructor reads the environment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    EmbeddingModel model(c.options);
    EXPECT_EQ(model.identity(), c.identity);
    EXPECT_EQ(model.prefixes(), c.prefixes);
    EXPECT_EQ(model.prefix_warning().has_value(), c.warns);
  }
  // An unlisted model gets this exact warning text, naming both variables that would silence it.
  EXPECT_EQ(EmbeddingModel({.model_name = "org/other"}).prefix_warning(),
            "embedding model org/other is not in the known-prefix map; no query/document prefix "
            "will be applied. If this model needs one, set DRAVIK_EMBEDDING_QUERY_PREFIX and "
            "DRAVIK_EMBEDDING_DOC_PREFIX.");
}

// The default is 8, and an argument of 0 counts as unset. The variable is parsed after trimming,
// and a leading plus is accepted, so " +12 " gives 12. A positive argument skips the variable
// entirely, so "letters" throws only when no argument is given.
TEST_F(EmbeddingModelConfig, TakesABatchSizeOfAtLeastOne) {
  EXPECT_EQ(EmbeddingModel().batch_size, 8);
  EXPECT_EQ(EmbeddingModel({.batch_size = 0}).batch_size, 8);
  {
    ScopedEnv env("DRAVIK_EMBEDDING_BATCH_SIZE", " +12 ");
    EXPECT_EQ(EmbeddingModel().batch_size, 12);
  }
  {
    ScopedEnv env("DRAVIK_EMBEDDING_BATCH_SIZE", "letters");
    EXPECT_EQ(EmbeddingModel({.batch_size = 16}).batch_size, 16);  // not read at all
    EXPECT_THROW(EmbeddingModel(), ValueError);
  }
  // A batch size below 1 would loop forever or yield no vectors: refused at once.
  for (const char* value : {"", "0", "-3"}) {
    ScopedEnv env("DRAVIK_EMBEDDING_BATCH_SIZE", value);
    EXPECT_THROW(EmbeddingModel(), ValueError) << "'" << value << "'";
  }
  EXPECT_THROW(EmbeddingModel({.batch_size = -1}), ValueError);
}

// native_int8() decides what "auto" and an empty value resolve to. An unknown value such as "int4"
// throws unless a precision argument makes the variable irrelevant.
TEST_F(EmbeddingModelConfig, ChoosesInt8WhereNativeUnlessFp32IsAskedFor) {
  const Precision native = native_int8() ? Precision::int8 : Precision::fp32;
  EXPECT_EQ(EmbeddingModel().precision, native);
  const std::pair<const char*, Precision> settings[] = {
      {"", native}, {"auto", native}, {"fp32", Precision::fp32}};
  for (const auto& [value, expected] : settings) {
    ScopedEnv env("DRAVIK_EMBEDDING_PRECISION", value);
    EXPECT_EQ(EmbeddingModel().precision, expected) << "'" << value << "'";
  }
  ScopedEnv env("DRAVIK_EMBEDDING_PRECISION", "int4");
  EXPECT_EQ(EmbeddingModel({.precision = Precision::fp32}).precision, Precision::fp32);
  EXPECT_THROW(EmbeddingModel(), ValueError);
}

// The second call returns the same object, and the model name changed in between is ignored,
// because the handle is built on the first call only.
TEST_F(EmbeddingModelConfig, TheDefaultHandleIsBuiltOnce) {
  EmbeddingModel& first = default_model();
  ScopedEnv env("DRAVIK_EMBEDDING_MODEL", "org/other");
  EXPECT_EQ(&default_model(), &first);
  EXPECT_EQ(default_model().model_name, DEFAULT_MODEL);
}

// --- with the runtime --------------------------------------------------------

class EmbeddingModelRun : public CleanEnvironment {
 protected:
  ScopedEnv cache_{"HF_HUB_CACHE", testkit::test_model_hub().string()};
};

// A batch size of 3 splits the reference texts across several batches, so batch boundaries are
// exercised. fp32 is chosen so the 0.9999 cosine bound holds. With no prefixes set, a query
// embedding must match the document embedding of the same text, and empty input gives no vectors.
TEST_F(EmbeddingModelRun, MatchesTheReferenceStackInBatches) {
  testing::Reference reference = testing::minilm_reference();
  std::vector<std::string> texts;
  for (const auto& entry : reference.texts) texts.push_back(entry.text);
  EmbeddingModel model(
      {.model_name = testkit::TEST_MODEL, .batch_size = 3, .precision = Precision::fp32});
  auto vectors = model.embed_texts(texts);
  ASSERT_EQ(vectors.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_GE(testing::cosine(vectors[i], reference.texts[i].vector), 0.9999) << texts[i];
  }
  EXPECT_GE(testing::cosine(model.embed_query(texts[1]), vectors[1]), 0.999999);
  EXPECT_TRUE(model.embed_texts({}).empty());
}

// In the first check the expected count is 2: words(511) and words(700) exceed the cap, while
// words(510) and "short" do not. The last line shows that a text over the cap is still embedded
// and yields exactly one vector.
TEST_F(EmbeddingModelRun, CountsTextsOverTheModelsOwnCap) {
  // The position table of MiniLM holds 512 tokens; asking for 1024 would make
  // longer texts fail, so the cap, and the count, stop at 512.
  auto words = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "word ";
    return text;
  };
  EmbeddingModel model({.model_name = testkit::TEST_MODEL});
  EXPECT_EQ(model.count_oversized({words(510), words(511), words(700), "short"}), 2);
  testing::Reference reference = testing::minilm_reference();
  std::vector<std::string> texts;
  long long expected = 0;
  for (const auto& entry : reference.texts) {
    texts.push_back(entry.text);
    expected += entry.token_count > 512;
  }
  EXPECT_EQ(model.count_oversized(texts), expected);
  EXPECT_EQ(model.embed_texts({words(700)}).size(), 1u);
}

// The document prefix goes in front of embed_texts input and the query prefix in front of
// embed_query input. Each prefixed result must equal the plain model's result on the text with the
// prefix written out by hand. The padded text is mostly spaces, and its count is expected to be 0
// with the prefix in front.
TEST_F(EmbeddingModelRun, PutsThePrefixesInFrontOfTheTexts) {
  EmbeddingModel plain({.model_name = testkit::TEST_MODEL, .query_prefix = "", .doc_prefix = ""});
  EmbeddingModel prefixed(
      {.model_name = testkit::TEST_MODEL, .query_prefix = "question: ", .doc_prefix = "passage: "});
  EXPECT_EQ(prefixed.embed_texts({"a b"})[0], plain.embed_texts({"passage: a b"})[0]);
  EXPECT_EQ(prefixed.embed_query("a b"), plain.embed_query("question: a b"));
  EXPECT_EQ(prefixed.count_oversized({"word " + std::string(508 * 5, ' ') + "x"}), 0);
}

// count_oversized on an empty list must not load the model, whereas embed_texts loads even for an
// empty list and fails on the empty cache. After the files are copied in, the same handle loads,
// so a failed load is not remembered.
TEST_F(EmbeddingModelRun, AFailedLoadIsTriedAgain) {
  ScratchDir cache;
  ScopedEnv env("HF_HUB_CACHE", cache.path().string());
  EmbeddingModel model({.model_name = testkit::TEST_MODEL});
  EXPECT_EQ(model.count_oversized({}), 0);  // never loads
  EXPECT_THROW(model.embed_texts({}), RuntimeError);
  fs::copy(testkit::test_model_hub(), cache.path(), fs::copy_options::recursive);
  EXPECT_TRUE(model.embed_texts({}).empty());
}

// The hub layout is built by hand. Each file is stored once under blobs/, and the snapshot entries
// are relative symbolic links to those blobs. refs/main names the commit, and a .no_exist entry
// marks model.safetensors as absent, so only pytorch_model.bin holds the weights.
TEST_F(EmbeddingModelRun, ReadsARealCacheOfSymbolicLinks) {
  // The reference tools store each file once under blobs/ and link to it.
  ScratchDir cache;
  ScopedEnv env("HF_HUB_CACHE", cache.path().string());
  fs::path repo = cache / "models--org--tiny-xlmr";
  const std::string commit = "1111111111111111111111111111111111111111";
  fs::path snapshot = repo / "snapshots" / commit;
  fs::path source = testing::tiny_xlmr_dir();
  int blob = 0;
  for (const char* name :
       {"config.json", "tokenizer.json", "tokenizer_config.json", "modules.json",
        "sentence_bert_config.json", "1_Pooling/config.json", "pytorch_model.bin"}) {
    fs::path target = repo / "blobs" / ("blob" + std::to_string(blob++));
    fs::create_directories(target.parent_path());
    fs::copy_file(source / name, target);
    fs::create_directories((snapshot / name).parent_path());
    fs::create_symlink(fs::relative(target, (snapshot / name).parent_path()), snapshot / name);
  }
  fs::create_directories(repo / ".no_exist" / commit);
  testkit::write_file(repo / ".no_exist" / commit / "model.safetensors", "");
  testkit::write_file(repo / "refs" / "main", commit);

  testing::Reference reference = testing::tiny_xlmr_reference();
  std::vector<std::string> texts;
  for (const auto& entry : reference.texts) texts.push_back(entry.text);
  EmbeddingModel model({.model_name = "org/tiny-xlmr", .precision = Precision::fp32});
  auto vectors = model.embed_texts(texts);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_GE(testing::cosine(vectors[i], reference.texts[i].vector), 0.9999) << texts[i];
  }
  // For this model the cap is 64 tokens, so the expected count is the number of reference texts
  // over 64.
  long long over_cap = 0;
  for (const auto& entry : reference.texts) over_cap += entry.token_count > 64;
  EXPECT_EQ(model.count_oversized(texts), over_cap);
}

// An auto_map entry is inserted right after the opening brace of config.json, so the file stays
// one JSON object. Loading must be refused with "never runs code" whether
// DRAVIK_EMBEDDING_TRUST_REMOTE_CODE is "0" or "1".
TEST_F(EmbeddingModelRun, NeverRunsAModelsOwnCode) {
  ScratchDir cache;
  ScopedEnv env("HF_HUB_CACHE", cache.path().string());
  fs::path snapshot = cache / "models--org--custom/snapshots/main";
  fs::create_directories(snapshot);
  fs::copy(testing::tiny_xlmr_dir(), snapshot, fs::copy_options::recursive);
  std::string config = testkit::read_file(snapshot / "config.json");
  config.insert(1, R"("auto_map": {"AutoModel": "modeling_custom.CustomModel"},)");
  testkit::write_file(snapshot / "config.json", config);
  for (const char* trust : {"0", "1"}) {
    ScopedEnv permission("DRAVIK_EMBEDDING_TRUST_REMOTE_CODE", trust);
    EmbeddingModel model({.model_name = "org/custom"});
    EXPECT_THAT([&] { model.embed_query("x"); },
                ::testing::ThrowsMessage<ValueError>(HasSubstr("never runs code")));
  }
}

}  // namespace
}  // namespace dravik::embeddings
