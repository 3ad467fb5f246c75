// A BERT or XLM-RoBERTa transformer encoder over float32 weights.
//
// All tokens of a batch are packed into one matrix without padding: the
// linear layers work on the rows of every token of the batch together, and
// attention runs per text and head on that text's rows only. A text's hidden
// states therefore do not depend on the other texts of its batch or on their
// order.
//
// Everything runs on the caller's ThreadPool: each linear layer is split into
// blocks of rows (linear.h), each one single-threaded matrix product followed
// by the element-wise kernels (bias, GELU, residual layer norm) on the same,
// still cached, rows; attention is split into (text, head) items, each one
// fused kernel (kernels::attention_head). Blocks
// go to whichever thread comes free, and neither OpenBLAS nor oneDNN starts
// threads of their own (blas.h, int8_product.h), so no two sets of threads
// compete for the cores.
//
// The linear layers run in the precision given at construction; the
// embeddings and the element-wise kernels are always fp32. Attention is fp32
// too, except that beside int8 layers its two products run in bfloat16 on
// the processor's matrix tiles where it has them (kernels.h); the query,
// key and value projection then writes each head's rows in bfloat16 in rows
// of their own, as the tiles read them (kernels::to_tile_rows). In int8 the
// epilogue that writes a row also quantizes it for the product that reads
// it next (linear.h), and the GELU rows exist only in that form.
//
// Thread safety: forward() is const; calls that share a pool run one at a
// time.
#pragma once

#include <cstdint>
#include <vector>

#include "dravik/embeddings/encoder_config.h"
#include "dravik/embeddings/linear.h"
#include "dravik/embeddings/precision.h"
#include "dravik/embeddings/tensor.h"
#include "dravik/embeddings/thread_pool.h"

namespace dravik::embeddings {

// The last hidden states of a batch: text i owns rows
// [offsets[i], offsets[i + 1]) of the row-major `values` of `width` columns.
struct HiddenStates {
  std::vector<float> values;
  std::vector<size_t> offsets;
  size_t width = 0;
};

class Encoder {
 public:
  // Takes the weights that `config` describes out of `tensors`. Their names
  // may carry one common prefix ("bert.", "roberta."). Throws ValueError when
  // a tensor is missing or its shape differs from the config's.
  Encoder(const EncoderConfig& config, TensorMap tensors, Precision precision = Precision::fp32);

  const EncoderConfig& config() const { return config_; }
  Precision precision() const { return precision_; }

  // REQUIRES: every text has 1 to config().max_tokens() ids, each in
  // [0, vocab_size) (checked; ValueError otherwise).
  HiddenStates forward(const std::vector<std::vector<int32_t>>& texts, ThreadPool& pool) const;

 private:
  struct Layer {
    Linear qkv;                   // [3H x H]: query, key, value rows
    std::vector<float> qkv_bias;  // [3H]
    Linear attention_out;
    std::vector<float> attention_out_bias;
    std::vector<float> attention_norm_weight, attention_norm_bias;
    Linear intermediate;
    std::vector<float> intermediate_bias;
    Linear output;
    std::vector<float> output_bias;
    std::vector<float> output_norm_weight, output_norm_bias;
  };

  void check_input(const std::vector<std::vector<int32_t>>& texts) const;
  void embed(const std::vector<std::vector<int32_t>>& texts, const std::vector<size_t>& offsets,
             float* x, ThreadPool& pool) const;
  // The context of every (text, head) from the queries, keys and values:
  // in `tile_rows` (kernels::to_tile_rows, segments `rows` rows long) where
  // it is not null, else in `qkv` (rows of 3H floats).
  void attention(const std::vector<size_t>& offsets, const float* qkv,
                 const std::uint16_t* tile_rows, float* context, ThreadPool& pool) const;
  // x = LayerNorm(x + product + bias) for one row of a projection.
  void residual_layer_norm(float* x, const ProductRow& product, const std::vector<float>& bias,
                           const std::vector<float>& gamma, const std::vector<float>& beta) const;

  EncoderConfig config_;
  Precision precision_;
  std::vector<float> word_embeddings_, position_embeddings_, token_type_embedding_;
  std::vector<float> embedding_norm_weight_, embedding_norm_bias_;
  std::vector<Layer> layers_;
};

}  // namespace dravik::embeddings
