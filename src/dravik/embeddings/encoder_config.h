// The shape of a transformer encoder as its config.json describes it.
//
// Two architectures are understood: BERT and XLM-RoBERTa. They differ only
// in their position ids: BERT numbers tokens from 0, XLM-RoBERTa from the
// padding id + 1, which shortens the longest input its position table allows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace dravik::embeddings {

enum class Architecture { bert, xlm_roberta };

struct EncoderConfig {
  Architecture architecture = Architecture::bert;
  int64_t vocab_size = 0;
  int64_t hidden_size = 0;
  int64_t layers = 0;
  int64_t heads = 0;
  int64_t intermediate_size = 0;
  int64_t max_positions = 0;  // rows of the position table
  int64_t type_vocab_size = 0;
  int64_t pad_token_id = 0;
  float layer_norm_eps = 1e-12f;

  // The position id of a text's first token.
  int64_t first_position() const;
  // The most tokens one input may have: the position table's limit.
  int64_t max_tokens() const;
};

// Reads config.json. Throws ValueError for an unsupported architecture,
// activation or position scheme, for inconsistent sizes, and for a model that
// needs code from its repository (config.json names classes in "auto_map");
// `trust_remote_code` only changes that message: no model code ever runs.
EncoderConfig read_encoder_config(const std::filesystem::path& config_json, bool trust_remote_code);

}  // namespace dravik::embeddings
