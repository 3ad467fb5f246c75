// The model's own description files: config.json and the sentence-transformers
// pipeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/base/error.h"
#include "dravik/embeddings/encoder_config.h"
#include "dravik/embeddings/sentence_pipeline.h"
#include "reference.h"
#include "scratch.h"
#include "test_model.h"

namespace dravik::embeddings {
namespace {

using ::testing::HasSubstr;
using testkit::ScratchDir;
using testkit::write_file;

const std::string TRANSFORMER =
    R"({"type": "sentence_transformers.models.Transformer", "path": ""})";
const std::string POOLING =
    R"({"type": "sentence_transformers.models.Pooling", "path": "1_Pooling"})";
const std::string NORMALIZE =
    R"({"type": "sentence_transformers.models.Normalize", "path": "2_N"})";

TEST(EncoderConfig, ReadsBothArchitectures) {
  // config.json of the test model is read as BERT, with 512 usable tokens and eps 1e-12.
  EncoderConfig bert = read_encoder_config(testkit::test_model_snapshot() / "config.json", false);
  EXPECT_EQ(bert.architecture, Architecture::bert);
  EXPECT_EQ(bert.max_tokens(), 512);
  EXPECT_FLOAT_EQ(bert.layer_norm_eps, 1e-12f);
  EncoderConfig xlmr = read_encoder_config(testing::tiny_xlmr_dir() / "config.json", false);
  EXPECT_EQ(xlmr.architecture, Architecture::xlm_roberta);
  EXPECT_EQ(xlmr.first_position(), 2);  // padding id 1, plus one
  // max_tokens is positions minus first_position: 66 - 2 = 64.
  EXPECT_EQ(xlmr.max_tokens(), 64);     // 66 positions
  EXPECT_FLOAT_EQ(xlmr.layer_norm_eps, 1e-5f);
}

TEST(EncoderConfig, RefusesWhatTheEncoderCannotRun) {
  // A consistent set of sizes; each case below adds or breaks one field on top of it.
  const std::string base = R"("vocab_size": 10, "hidden_size": 8, "num_hidden_layers": 1,
      "num_attention_heads": 2, "intermediate_size": 16, "max_position_embeddings": 16)";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"model_type": "gpt2", )" + base + "}", "model type 'gpt2'"},
      {R"({"model_type": "bert", "hidden_act": "relu", )" + base + "}", "activation 'relu'"},
      {R"({"model_type": "bert", "position_embedding_type": "relative_key", )" + base + "}",
       "position embedding type"},
      {R"({"model_type": "bert", "num_attention_heads": 3, "vocab_size": 10, "hidden_size": 8,
          "num_hidden_layers": 1, "intermediate_size": 16, "max_position_embeddings": 16})",
       "inconsistent sizes"},
      {R"({"model_type": "bert", "hidden_size": -8, "vocab_size": 10, "num_hidden_layers": 1,
          "num_attention_heads": 2, "intermediate_size": 16, "max_position_embeddings": 16})",
       "\"hidden_size\" is not a usable size"},
      {R"({"model_type": "bert", "vocab_size": 10})", "\"hidden_size\" is missing"},
      {R"({"model_type": "xlm-roberta", "pad_token_id": 15, )" + base + "}", "no room"},
      {R"({"model_type": "bert", "auto_map": {"AutoModel": "x.Y"}, )" + base + "}",
       "never runs code"},
      {"[]", "not a JSON object"},
  };
  // One folder for all cases, with config.json overwritten before each read.
  ScratchDir dir;
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(message);
    write_file(dir / "config.json", json);
    EXPECT_THAT([&] { read_encoder_config(dir / "config.json", false); },
                ::testing::ThrowsMessage<ValueError>(HasSubstr(message)));
  }
}

TEST(SentencePipeline, ReadsTheModulesAndPoolingOfAModel) {
  ScratchDir dir;
  auto pipeline = parse_modules("[" + TRANSFORMER + ", " + POOLING + ", " + NORMALIZE + "]",
                                "modules.json", false);
  EXPECT_EQ(pipeline.transformer_dir, "");
  EXPECT_EQ(pipeline.pooling_dir, "1_Pooling");
  // Old-style flags with one mode on, and the newer single "pooling_mode" key; both must be read.
  const std::pair<std::string, Pooling> modes[] = {
      {R"({"pooling_mode_cls_token": true, "pooling_mode_mean_tokens": false})", Pooling::cls},
      {R"({"pooling_mode_mean_tokens": true, "pooling_mode_max_tokens": false})", Pooling::mean},
      {R"({"pooling_mode": "cls"})", Pooling::cls},
  };
  for (const auto& [config, pooling] : modes) {
    write_file(dir / "1_Pooling/config.json", config);
    // The same pipeline is read again each time, and the new pooling replaces the old one.
    read_pipeline_settings(pipeline, dir.path());
    EXPECT_EQ(pipeline.pooling, pooling) << config;
  }
  // sentence_bert_config.json sits at the folder root, not in the pooling folder.
  write_file(dir / "sentence_bert_config.json",
             R"({"max_seq_length": 128, "do_lower_case": true})");
  read_pipeline_settings(pipeline, dir.path());
  EXPECT_TRUE(pipeline.do_lower_case);

  // Without modules.json the folder is a plain transformer, pooled by the mean.
  auto plain = parse_modules(std::nullopt, "modules.json", false);
  EXPECT_EQ(plain.pooling_dir, std::nullopt);
  EXPECT_EQ(plain.pooling, Pooling::mean);
}

TEST(SentencePipeline, RefusesPipelinesItCannotRun) {
  const std::string dense = R"({"type": "sentence_transformers.models.Dense", "path": "2_Dense"})";
  // Each pipeline pairs with the substring its ValueError must contain: an extra Dense module, a
  // missing or misordered module, a path outside the folder, an unknown module type and broken
  // JSON.
  const std::pair<std::string, std::string> modules[] = {
      {"[" + TRANSFORMER + ", " + POOLING + ", " + dense + "]", "Dense is not supported"},
      {"[" + TRANSFORMER + "]", "not Transformer, Pooling"},
      {"[" + POOLING + ", " + TRANSFORMER + "]", "not Transformer, Pooling"},
      {R"([{"type": "sentence_transformers.models.Transformer", "path": "/etc"}])",
       "leaves the model folder"},
      {R"([{"type": "my_package.Encoder", "path": ""}])", "never runs code"},
      {"{", "not valid JSON"},
  };
  for (const auto& [json, message] : modules) {
    EXPECT_THAT([&] { parse_modules(json, "modules.json", false); },
                ::testing::ThrowsMessage<ValueError>(HasSubstr(message)))
        << json;
  }
  ScratchDir dir;
  auto pipeline = parse_modules("[" + TRANSFORMER + ", " + POOLING + "]", "modules.json", false);
  EXPECT_THROW(read_pipeline_settings(pipeline, dir.path()), ValueError);  // no pooling config
  // Refused pooling configs: max pooling alone, two modes switched on at once, and a
  // "weightedmean" mode name.
  for (const char* config :
       {R"({"pooling_mode_max_tokens": true})",
        R"({"pooling_mode_cls_token": true, "pooling_mode_mean_tokens": true})",
        R"({"pooling_mode_mean_tokens": true, "pooling_mode_lasttoken": true})",
        R"({"pooling_mode": "weightedmean"})"}) {
    write_file(dir / "1_Pooling/config.json", config);
    EXPECT_THROW(read_pipeline_settings(pipeline, dir.path()), ValueError) << config;
  }
}

}  // namespace
}  // namespace dravik::embeddings
