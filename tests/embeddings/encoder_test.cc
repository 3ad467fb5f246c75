/*
 * Checks that an Encoder reproduces stored reference vectors for each case in MODELS, and that
 * int8 vectors stay close to the fp32 ones without matching them exactly. It also checks that a
 * text's vector does not depend on its batch, its position in the batch or the number of threads.
 * Finally it checks that the encoder throws ValueError for token ids, lengths and weights that do
 * not fit its config. load builds the encoder from a case's config.json and weights file, and
 * embed runs forward and then pool_and_normalize on the same thread pool.
 */
#include "dravik/embeddings/encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dravik/base/error.h"
#include "dravik/embeddings/pooling.h"
#include "dravik/embeddings/safetensors.h"
#include "dravik/embeddings/torch_checkpoint.h"
#include "reference.h"
#include "test_model.h"

namespace dravik::embeddings {
namespace {

namespace fs = std::filesystem;
using testing::Reference;

// One model under test; folder and reference are functions, so they are called only when a test
// needs them rather than when the static table is built.
struct ModelCase {
  const char* name;
  std::function<fs::path()> folder;
  const char* weights;
  Pooling pooling;
  std::function<Reference()> reference;
};

// The last two cases share the tiny XLM-R folder and reference and differ only in weight format,
// so the same reference must hold for the torch checkpoint and for the float16 safetensors file.
const ModelCase MODELS[] = {
    {"MiniLM, safetensors, mean pooling", testkit::test_model_snapshot, "model.safetensors",
     Pooling::mean, testing::minilm_reference},
    {"tiny XLM-R, torch zip, CLS pooling", testing::tiny_xlmr_dir, "pytorch_model.bin",
     Pooling::cls, testing::tiny_xlmr_reference},
    {"tiny XLM-R, float16 safetensors, CLS pooling", testing::tiny_xlmr_dir, "model.safetensors",
     Pooling::cls, testing::tiny_xlmr_reference},
};

Encoder load(const ModelCase& model, Precision precision = Precision::fp32) {
  fs::path folder = model.folder();
  // The reader is chosen by exact file name: only "model.safetensors" goes to the safetensors
  // reader, and any other name, such as "pytorch_model.bin", is read as a torch checkpoint.
  TensorMap tensors = std::string(model.weights) == "model.safetensors"
                          ? read_safetensors(folder / model.weights)
                          : read_torch_checkpoint(folder / model.weights);
  return Encoder(read_encoder_config(folder / "config.json", false), std::move(tensors), precision);
}

// The precisions this processor runs: int8 only where it is native.
std::vector<Precision> precisions() {
  if (native_int8()) return {Precision::fp32, Precision::int8};
  return {Precision::fp32};
}

// Vectors come back in the order of ids, one per text, after pooling and normalization.
std::vector<std::vector<float>> embed(const Encoder& encoder, Pooling pooling,
                                      const std::vector<std::vector<int32_t>>& ids,
                                      ThreadPool& pool) {
  return pool_and_normalize(encoder.forward(ids, pool), pooling, pool);
}

TEST(Encoder, MatchesTheReferenceStackOnBothArchitecturesAndWeightFormats) {
  ThreadPool pool(4);
  for (const ModelCase& model : MODELS) {
    SCOPED_TRACE(model.name);
    Encoder encoder = load(model);
    Reference reference = model.reference();
    std::vector<std::vector<int32_t>> ids;
    // The token ids are taken from the reference itself, so these tests cover the encoder but not
    // tokenization.
    for (const auto& text : reference.texts) ids.push_back(text.input_ids);
    auto vectors = embed(encoder, model.pooling, ids, pool);
    ASSERT_EQ(vectors.size(), reference.texts.size());
    for (size_t i = 0; i < vectors.size(); ++i) {
      EXPECT_GE(testing::cosine(vectors[i], reference.texts[i].vector), 0.9999) << "text " << i;
    }
  }
}

TEST(Encoder, Int8VectorsStayWithinACosineOf099OfFp32) {
  if (!native_int8()) GTEST_SKIP() << "this processor has no native int8 products";
  ThreadPool pool(4);
  // Only the first two cases, so the float16 safetensors case is left out of the int8 comparison.
  for (const ModelCase& model : {MODELS[0], MODELS[1]}) {
    SCOPED_TRACE(model.name);
    Reference reference = model.reference();
    std::vector<std::vector<int32_t>> ids;
    for (const auto& text : reference.texts) ids.push_back(text.input_ids);
    auto fp32 = embed(load(model, Precision::fp32), model.pooling, ids, pool);
    Encoder int8 = load(model, Precision::int8);
    // Guards against load quietly keeping fp32; the upper cosine bound below catches the same
    // thing from the vectors' side.
    ASSERT_EQ(int8.precision(), Precision::int8);
    auto vectors = embed(int8, model.pooling, ids, pool);
    for (size_t i = 0; i < ids.size(); ++i) {
      const double cosine = testing::cosine(vectors[i], fp32[i]);
      EXPECT_GE(cosine, 0.99) << "text " << i;
      // A cosine of 0.999999 or more would mean the int8 path gave fp32 results, so near-equality
      // counts as a failure here.
      EXPECT_LT(cosine, 0.999999) << "text " << i << " came out as fp32";
    }
  }
}

TEST(Encoder, AVectorDoesNotDependOnItsBatchOrThreads) {
  const ModelCase& model = MODELS[0];
  Reference reference = model.reference();
  std::vector<std::vector<int32_t>> ids;
  for (const auto& text : reference.texts) ids.push_back(text.input_ids);
  // Reversal puts every text at a different batch position, and that batch runs on one thread
  // while the forward order runs on four.
  std::vector<std::vector<int32_t>> reversed(ids.rbegin(), ids.rend());
  ThreadPool four(4), one(1);
  for (Precision precision : precisions()) {
    SCOPED_TRACE(precision_name(precision));
    Encoder encoder = load(model, precision);
    auto together = embed(encoder, model.pooling, ids, four);
    auto backwards = embed(encoder, model.pooling, reversed, one);
    for (size_t i = 0; i < ids.size(); ++i) {
      auto alone = embed(encoder, model.pooling, {ids[i]}, four);
      EXPECT_GE(testing::cosine(alone[0], together[i]), 0.999999) << "text " << i;
      // Text i sits at index size-1-i of the reversed batch; with 3 texts, text 0 is found at
      // index 2.
      EXPECT_GE(testing::cosine(backwards[ids.size() - 1 - i], together[i]), 0.999999);
    }
  }
}

TEST(Encoder, RefusesInputsOutsideItsTables) {
  Encoder encoder = load(MODELS[1]);  // 4002 tokens, 64 positions
  ThreadPool pool(2);
  // In order: id 4002, one past the last valid id 4001; a negative id; 65 tokens, one over the 64
  // positions; and a batch whose second text is empty.
  const std::vector<std::vector<int32_t>> bad[] = {
      {{0, 4002, 2}},
      {{0, -1, 2}},
      {std::vector<int32_t>(65, 5)},
      {{0, 5, 2}, {}},
  };
  for (const auto& texts : bad) {
    EXPECT_THROW(encoder.forward(texts, pool), ValueError);
  }
  // Exactly 64 tokens is the boundary that must still be accepted.
  EXPECT_NO_THROW(encoder.forward({std::vector<int32_t>(64, 5)}, pool));
  // A batch with no texts is not an error, and it yields offsets holding only 0.
  EXPECT_EQ(encoder.forward({}, pool).offsets, std::vector<size_t>{0});
}

TEST(Encoder, RefusesWeightsThatDoNotFitTheConfig) {
  fs::path folder = testing::tiny_xlmr_dir();
  EncoderConfig config = read_encoder_config(folder / "config.json", false);
  TensorMap good = read_torch_checkpoint(folder / "pytorch_model.bin");
  // Each entry pairs a substring that the ValueError message must contain with a change that
  // spoils one tensor.
  const std::pair<const char*, std::function<void(TensorMap&)>> damage[] = {
      {"lack ", [](TensorMap& t) { t.erase("encoder.layer.1.output.dense.bias"); }},
      {"the shape [16, 16]",
       [](TensorMap& t) {
         t["encoder.layer.0.intermediate.dense.weight"].shape = {16, 16};
       }},
      {"hold no", [](TensorMap& t) { t.erase("embeddings.word_embeddings.weight"); }},
  };
  for (const auto& [message, change] : damage) {
    // Each change starts from its own copy, so one spoiled tensor never leaks into the next case.
    TensorMap tensors = good;
    change(tensors);
    try {
      Encoder encoder(config, std::move(tensors));
      ADD_FAILURE() << "accepted weights that " << message;
    } catch (const ValueError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(message));
    }
  }
  // The names may carry the prefix a full model class saves them under.
  TensorMap prefixed;
  // Every name gets the "roberta." prefix, and the constructor must still find its tensors under
  // it.
  for (auto& [name, tensor] : good) prefixed["roberta." + name] = tensor;
  EXPECT_NO_THROW(Encoder(config, std::move(prefixed)));
}

}  // namespace
}  // namespace dravik::embeddings
