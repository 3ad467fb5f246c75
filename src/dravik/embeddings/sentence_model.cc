/*
 * Builds a SentenceModel from a model folder and turns texts into vectors with it. load() parses
 * modules.json first, because read_pipeline_settings and every later path depend on the
 * sub-folders it records. It then reads the encoder config, tokenizer and weights from the
 * Transformer sub-folder. encode() tokenizes the texts in parallel on the model's pool, then runs
 * the encoder over the whole batch and pools the result. The sequence cap starts at the config's
 * maximum.
 */
#include "dravik/embeddings/sentence_model.h"

#include <algorithm>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/embeddings/encoder_config.h"
#include "dravik/embeddings/safetensors.h"
#include "dravik/embeddings/torch_checkpoint.h"

namespace dravik::embeddings {

namespace fs = std::filesystem;

// When modules.json cannot be read, the default pipeline is used: transformer_dir "" points at the
// folder itself, and with no pooling_dir the pooling config is skipped.
std::unique_ptr<SentenceModel> SentenceModel::load(const fs::path& folder, const Options& options) {
  fs::path modules_path = folder / "modules.json";
  SentencePipeline pipeline =
      parse_modules(read_text_file(modules_path), modules_path.string(), options.trust_remote_code);
  read_pipeline_settings(pipeline, folder);
  fs::path transformer = folder / pipeline.transformer_dir;
  EncoderConfig config =
      read_encoder_config(transformer / "config.json", options.trust_remote_code);
  auto tokenizer = tokenizer::Tokenizer::load(transformer / "tokenizer.json");
  std::error_code ec;
  // With the error_code overload, a failure to check for model.safetensors counts as absent
  // instead of throwing, so pytorch_model.bin is read.
  TensorMap tensors = fs::exists(transformer / "model.safetensors", ec)
                          ? read_safetensors(transformer / "model.safetensors")
                          : read_torch_checkpoint(transformer / "pytorch_model.bin");
  Encoder encoder(config, std::move(tensors), options.precision);
  return std::unique_ptr<SentenceModel>(new SentenceModel(std::move(tokenizer), std::move(encoder),
                                                          std::move(pipeline), options.threads));
}

SentenceModel::SentenceModel(tokenizer::Tokenizer tokenizer, Encoder encoder,
                             SentencePipeline pipeline, int threads)
    : tokenizer_(std::move(tokenizer)),
      encoder_(std::move(encoder)),
      pipeline_(std::move(pipeline)),
      pool_(std::max(threads, 1)),
      max_seq_length_(static_cast<size_t>(encoder_.config().max_tokens())) {}

void SentenceModel::set_max_seq_length(size_t requested) {
  // Example with a 512-token table: a request of 1000 becomes 512, and a request of 0 becomes 2.
  max_seq_length_ =
      std::clamp<size_t>(requested, 2, static_cast<size_t>(encoder_.config().max_tokens()));
}

std::vector<std::vector<float>> SentenceModel::encode(const std::vector<std::string>& texts) {
  std::vector<std::vector<int32_t>> ids(texts.size());
  // Each index writes only its own ids[i], so the texts share no written state.
  pool_.parallel_for(texts.size(), 1, [&](size_t i) {
    std::string text = text::strip(texts[i]);
    if (pipeline_.do_lower_case) text = text::lower(text);
    ids[i] = tokenizer_.encode(text, max_seq_length_);
  });
  return pool_and_normalize(encoder_.forward(ids, pool_), pipeline_.pooling, pool_);
}

}  // namespace dravik::embeddings
